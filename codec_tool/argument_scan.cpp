/*
 * Splits argv into options, names and errors, one item per call of scan_next. The caller keeps the
 * ArgumentScan between calls, since it holds the position, the number of names taken and whether
 * "--" was seen. An argument is first looked up in the caller's table, and what isn't listed
 * counts as a name or, under strict rules, as an error. A message is printed before Failed is
 * returned.
 */
#include "codec_tool/argument_scan.h"

#include <cstring>

namespace {

const OptionRule* find_option(const ScanRules& rules, const char* argument) {
    for (const OptionRule& rule : rules.options)
        if (std::strcmp(argument, rule.name) == 0) return &rule;
    return nullptr;
}

ScanItem failed() {
    ScanItem item;
    item.step = ScanStep::Failed;
    return item;
}

} // namespace

ScanItem scan_next(ArgumentScan& scan, const ScanRules& rules) {
    while (scan.next < scan.argc) {
        const char* argument = scan.argv[scan.next++];
        const OptionRule* rule = nullptr;
        if (!scan.options_ended) {
            if (rules.strict_options && std::strcmp(argument, "--") == 0) {
                scan.options_ended = true;
                continue;
            }
            rule = find_option(rules, argument);
            // A lone "-" and an empty argument both pass this test and go on as names.
            if (rule == nullptr && rules.strict_options && argument[0] == '-' && argument[1] != '\0') {
                std::fprintf(scan.err, "%s: Unknown option \"%s\"\n\tTry option \"-h\" for details.\n",
                             scan.program, argument);
                return failed();
            }
        }
        ScanItem item;
        item.text = argument;
        if (rule == nullptr) {
            // With max_names 3 the names get indices 0, 1 and 2, and a fourth fails here.
            if (scan.names >= rules.max_names) {
                std::fprintf(scan.err, "%s: File name \"%s\" extraneous\n", scan.program, argument);
                return failed();
            }
            item.step = ScanStep::Name;
            item.name_index = scan.names++;
            return item;
        }
        item.step = ScanStep::Option;
        item.id = rule->id;
        if (rule->takes_value) {
            if (scan.next >= scan.argc) {
                std::fprintf(scan.err, "A value must follow option \"%s\"\n", argument);
                return failed();
            }
            // Taken without a table lookup, so in "-b -1" the "-1" is the value.
            item.value = scan.argv[scan.next++];
        }
        return item;
    }
    return ScanItem{};
}

void report_names_missing(const ArgumentScan& scan) {
    std::fprintf(scan.err,
                 "%s: You have to define both an input and output name.\n"
                 "\tTry option \"-h\" for details.\n",
                 scan.program);
}
