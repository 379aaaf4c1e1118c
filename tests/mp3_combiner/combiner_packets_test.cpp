// The combiner's side-info packet reader: framing checks, the packets per
// frame, the messages and how many bytes a refused packet consumes.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "mp3_combiner/side_info_packets.h"
#include "tests/mp3_combiner/combiner_test_util.h"

namespace {

using combiner_test::Bytes;
using combiner_test::file_with;
using combiner_test::HeardMessages;

// The smallest configuration packet (one channel, no band, no tone,
// block_mode 1) and its two following change packets.
const Bytes CONFIG_384 = {0xD6, 0x53, 0xD6, 0xFD, 0x07, 0x01, 0x40};
// Here the seventh byte is zero, so block_mode is 0 and a frame takes two packets. Tests that need
// an accepted configuration first put this one in front.
const Bytes CONFIG_576 = {0xD6, 0x53, 0xD6, 0xFD, 0x07, 0x01, 0x00};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What one call of the reader did, with consumed as the distance the file position moved. packet
// holds just the first length bytes, so it is empty after a refusal.
struct ReadResult {
    zelto_status status;
    int length;
    std::string message;
    long consumed;
    Bytes packet;
};

// Calls the reader once and gathers its effects. The sink is local, so its address is taken out of
// state again before returning; otherwise state would keep a dangling pointer. Sequence and packet
// count stay in state, which is how successive calls follow one stream.
ReadResult read_one(std::FILE* file, PacketReaderState& state) {
    std::array<std::uint8_t, MAX_PACKET_LENGTH> packet{};
    const long before = std::ftell(file);
    HeardMessages heard;
    const SampleMessages sink = heard.sink();
    state.messages = &sink;
    // Starts at an impossible value, so a test that expects length 0 shows that the reader itself
    // stored the zero.
    int length = -1;
    const zelto_status status = read_raw_packet(file, packet.data(), state, length);
    state.messages = nullptr;
    return {status, length, heard.text, std::ftell(file) - before,
            Bytes(packet.begin(), packet.begin() + (length > 0 ? length : 0))};
}

// A change packet's first byte holds its sequence number in the top two bits and its whole length,
// that byte included, in the low six: 0x43 is sequence 1, length 3, and 0x84 is sequence 2, length
// 4. The numbers run 0, 1, 2, 0, and a configuration stands in the place of a 0, so 1 is due after
// it.
TEST(CombinerPackets, ConfigurationThenChangePacketsInSequence) {
    const Bytes stream =
        concat({CONFIG_384, {0x43, 0, 0}, {0x84, 0, 0, 0}, {0x03, 0, 0}, {0x45, 1, 2, 3, 4}});
    std::FILE* file = file_with(stream);
    PacketReaderState state;

    ReadResult r = read_one(file, state);
    EXPECT_EQ(r.status, ZELTO_OK);
    EXPECT_EQ(r.length, 7);
    EXPECT_EQ(r.packet, CONFIG_384);
    EXPECT_EQ(state.expected_sequence, 1);
    EXPECT_EQ(state.packets_per_frame, 3);
    const std::array<int, 4> lengths = {3, 4, 3, 5};
    const std::array<int, 4> next = {2, 0, 1, 2};
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        r = read_one(file, state);
        EXPECT_EQ(r.status, ZELTO_OK) << i;
        EXPECT_EQ(r.length, lengths[i]) << i;
        EXPECT_EQ(r.message, "") << i;
        EXPECT_EQ(state.expected_sequence, next[i]) << i;
    }
    r = read_one(file, state);
    EXPECT_EQ(r.status, ZELTO_SIDE_INFO_ENDED);
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(r.message, "") << "end of file is quiet";
    std::fclose(file);
}

// Bit 6 of the seventh byte alone separates two packets from three: 0x7F has it set and gives 3,
// 0x80 lacks it and gives 2, and the bits around it change nothing.
TEST(CombinerPackets, BlockModeSetsPacketsPerFrame) {
    struct Case {
        std::uint8_t seventh;
        int packets;
    };
    for (const Case c :
         {Case{0x00, 2}, Case{0x40, 3}, Case{0xC0, 3}, Case{0x80, 2}, Case{0x7F, 3}}) {
        Bytes packet = CONFIG_576;
        packet[6] = c.seventh;
        std::FILE* file = file_with(packet);
        PacketReaderState state;
        EXPECT_EQ(read_one(file, state).length, 7);
        EXPECT_EQ(state.packets_per_frame, c.packets) << int(c.seventh);
        std::fclose(file);
    }
}

// Refused packets: message and the number of bytes they leave consumed.
TEST(CombinerPackets, RefusedPacketsTable) {
    // Text for a failed configuration or a change packet cut short. A change packet refused for
    // its first byte names that byte in hexadecimal and the sequence number due; before any
    // configuration that number is -1, printed unsigned as 4294967295.
    const std::string plain = "Error in the Zelto bitstream\n";
    struct Case {
        const char* what;
        Bytes stream;
        bool after_config; // read CONFIG_576 first
        std::string message;
        // Leaves out the leading 0xD6 where the stream starts with one; the check in the loop adds
        // it back, so 4 in a configuration row means five bytes of the file.
        long consumed;
    };
    // A change packet refused for its first byte costs that byte alone: 0x8E announces 14 bytes,
    // yet one is consumed. Once the first byte is accepted, the bytes behind it go too: 0x45
    // promises five, three are there, and three are consumed.
    const Case cases[] = {
        {"change packet before any configuration",
         {0x42, 0x00},
         false,
         "Error in the Zelto bitstream (42, 4294967295)\n",
         1},
        {"sequence 2 where 1 is due",
         {0x8E, 0, 0, 0},
         true,
         "Error in the Zelto bitstream (8e, 1)\n",
         1},
        {"change packet of length 2",
         {0x42, 0x00},
         true,
         "Error in the Zelto bitstream (42, 1)\n",
         1},
        {"change packet of length 1", {0x41}, true, "Error in the Zelto bitstream (41, 1)\n", 1},
        {"change packet cut short", {0x45, 1, 2}, true, plain, 3},
        {"sync byte alone", {0xD6, 0x53, 0xD6}, false, plain, 2},
        {"wrong sync byte", {0xD6, 0x53, 0xD6, 0xFE, 0x07, 0x01, 0x00}, false, plain, 4},
        {"reserved bits set", {0xD6, 0x53, 0xD6, 0xFD, 0x47, 0x01, 0x00}, false, plain, 4},
        {"length 2", {0xD6, 0x53, 0xD6, 0xFD, 0x02, 0x01, 0x00}, false, plain, 4},
        {"length 6, no block_mode byte",
         {0xD6, 0x53, 0xD6, 0xFD, 0x06, 0x01, 0x00},
         false,
         plain,
         4},
        {"configuration cut short", {0xD6, 0x53, 0xD6, 0xFD, 0x0A, 0x01, 0x40}, false, plain, 6},
    };
    for (const Case& c : cases) {
        std::FILE* file = file_with(c.after_config ? concat({CONFIG_576, c.stream}) : c.stream);
        PacketReaderState state;
        if (c.after_config) {
            ASSERT_EQ(read_one(file, state).length, 7);
        }
        // A refusal must not advance the sequence, or the next good packet would be refused as
        // well. It also lets the second read below repeat the first from the same state.
        const std::int32_t sequence = state.expected_sequence;
        const long start = std::ftell(file);
        const ReadResult r = read_one(file, state);
        EXPECT_EQ(r.status, ZELTO_PACKET_REJECTED) << c.what;
        EXPECT_EQ(r.length, 0) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        // The sync byte counts as read before the four that follow it.
        EXPECT_EQ(r.consumed, c.consumed + (c.stream[0] == 0xD6 ? 1 : 0)) << c.what;
        EXPECT_EQ(state.expected_sequence, sequence) << c.what;

        // Without a sink the refusal is the same, and nothing is printed.
        std::fseek(file, start, SEEK_SET);
        std::array<std::uint8_t, MAX_PACKET_LENGTH> packet{};
        int length = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_raw_packet(file, packet.data(), state, length), ZELTO_PACKET_REJECTED);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(length, 0) << c.what;
        std::fclose(file);
    }
}

TEST(CombinerPackets, CutConfigurationStillSetsPacketsPerFrame) {
    // The seventh byte arrived, the rest did not: the count follows it.
    std::FILE* file = file_with({0xD6, 0x53, 0xD6, 0xFD, 0x0A, 0x01, 0x40, 0x00});
    PacketReaderState state;
    EXPECT_EQ(read_one(file, state).length, 0);
    EXPECT_EQ(state.packets_per_frame, 3);
    // The packet as a whole was refused, so -1 still stands and no change packet is acceptable
    // yet, although the count has already changed.
    EXPECT_EQ(state.expected_sequence, -1);
    std::fclose(file);

    // Only the length byte arrived: nothing to take the count from.
    file = file_with({0xD6, 0x53, 0xD6, 0xFD, 0x0A});
    state = PacketReaderState{};
    EXPECT_EQ(read_one(file, state).length, 0);
    EXPECT_EQ(state.packets_per_frame, 1);
    std::fclose(file);
}

TEST(CombinerPackets, FramesGetTheirPacketsEndToEnd) {
    // Frame 1: configuration (block_mode 0) plus one change packet; frame 2:
    // two change packets; frame 3: a configuration with block_mode 1 decides
    // its own frame's count of three.
    const Bytes stream = concat({CONFIG_576,
                                 {0x43, 0xAA, 0xBB},
                                 {0x83, 0xCC, 0},
                                 {0x03, 0xDD, 0},
                                 CONFIG_384,
                                 {0x43, 1, 0},
                                 {0x83, 2, 0},
                                 {0x03, 3, 0}});
    std::FILE* file = file_with(stream);
    PacketReaderState state;
    std::array<std::uint8_t, PACKET_BUFFER_SIZE> buffer{};

    ASSERT_EQ(read_packets_for_frame(file, buffer.data(), state), 10);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), concat({CONFIG_576, {0x43, 0xAA, 0xBB}}));
    ASSERT_EQ(read_packets_for_frame(file, buffer.data(), state), 6);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 6), (Bytes{0x83, 0xCC, 0, 0x03, 0xDD, 0}));
    // The configuration comes where sequence 1 was due and is accepted all the same, restarting
    // the numbering. The frame holds 7 + 3 + 3 bytes.
    ASSERT_EQ(read_packets_for_frame(file, buffer.data(), state), 13);
    EXPECT_EQ(state.packets_per_frame, 3);
    // One packet left for a frame of three: the missing reads count quietly.
    ASSERT_EQ(read_packets_for_frame(file, buffer.data(), state), 3);
    EXPECT_EQ(read_packets_for_frame(file, buffer.data(), state), 0);
    std::fclose(file);
}

// 0x8F is sequence 2 where 1 is due. The refused read still uses up one of the frame's two turns,
// so the first frame returns the configuration's 7 bytes alone. As one byte was consumed, the next
// frame starts at 0x43 and gets 3 + 3 bytes.
TEST(CombinerPackets, RefusedPacketStoresNothingButCounts) {
    // The second packet carries the wrong sequence number; the third read
    // takes the next byte, which is then a good change packet.
    const Bytes stream = concat({CONFIG_576, {0x8F}, {0x43, 0x77, 0}, {0x83, 0x01, 0}});
    std::FILE* file = file_with(stream);
    PacketReaderState state;
    std::array<std::uint8_t, PACKET_BUFFER_SIZE> buffer{};
    HeardMessages heard;
    const SampleMessages sink = heard.sink();
    state.messages = &sink;
    EXPECT_EQ(read_packets_for_frame(file, buffer.data(), state), 7);
    EXPECT_EQ(heard.text, "Error in the Zelto bitstream (8f, 1)\n");
    heard.text.clear();
    EXPECT_EQ(read_packets_for_frame(file, buffer.data(), state), 6);
    EXPECT_EQ(heard.text, "");
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 6), (Bytes{0x43, 0x77, 0, 0x83, 0x01, 0}));
    std::fclose(file);
}

} // namespace
