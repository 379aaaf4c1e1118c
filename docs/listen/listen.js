// The listening page's controls: counts the players that loaded, switches
// between the versions of a piece at the same position (A/B), and runs blind
// trials of two versions played as X and Y. Plain script, no network: the
// page works from a local folder. Without it the players stay usable.
"use strict";
(function () {
  const status = document.getElementById("status");
  const players = Array.from(document.querySelectorAll("article.version audio"));
  const everyPlayer = players.slice(); // blind players join as they are made
  const settled = new Map(); // player -> true (loaded) or false (failed)
  let loaded = 0;
  const failed = [];

  function showStatus() {
    let text = loaded + " of " + players.length + " players loaded";
    if (failed.length) text += " (" + failed.length + " failed: " + failed.join(", ") + ")";
    status.textContent = text;
    status.dataset.loaded = String(loaded);
    status.dataset.failed = String(failed.length);
    if (settled.size === players.length) status.dataset.ready = "1";
  }

  function settle(audio, ok) {
    if (settled.has(audio)) return;
    settled.set(audio, ok);
    if (ok) loaded += 1;
    else {
      failed.push(audio.getAttribute("src"));
      console.error("listen: cannot load " + audio.getAttribute("src"));
    }
    showStatus();
  }

  players.forEach(function (audio) {
    // The metadata may have arrived, or the load failed, before this script ran.
    if (audio.error) settle(audio, false);
    else if (audio.readyState >= HTMLMediaElement.HAVE_METADATA) settle(audio, true);
    else {
      audio.addEventListener("loadedmetadata", function () { settle(audio, true); }, { once: true });
      audio.addEventListener("error", function () { settle(audio, false); }, { once: true });
    }
  });
  showStatus();

  function pauseAllBut(keep) {
    everyPlayer.forEach(function (p) { if (p !== keep && !p.paused) p.pause(); });
  }

  function play(audio) {
    const started = audio.play();
    if (started) started.catch(function (e) { if (e.name !== "AbortError") console.warn("listen: " + e.message); });
  }

  // Moves playback from one player to another at the same position; the
  // second one plays when the first one was playing.
  function handOver(from, to) {
    if (from === to) return;
    const playing = from && !from.paused;
    const at = from ? from.currentTime : 0;
    if (from) from.pause();
    to.currentTime = Math.min(at, isFinite(to.duration) ? to.duration : at);
    if (playing) play(to);
  }

  function element(tag, attrs, text) {
    const e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function clock(seconds) {
    return (isFinite(seconds) ? seconds : 0).toFixed(2) + " s";
  }

  function setUpPiece(section) {
    const cards = Array.from(section.querySelectorAll("article.version"));
    const audios = cards.map(function (c) { return c.querySelector("audio"); });
    const labels = cards.map(function (c) { return c.dataset.label; });
    let current = 0;

    // --- A/B: one button per version, the one playing marked -------------
    const bar = section.querySelector(".compare");
    bar.appendChild(element("span", { class: "title" }, "Switch at the same position:"));
    const buttons = labels.map(function (label, i) {
      const b = element("button", { type: "button", "data-key": cards[i].dataset.key, "aria-pressed": "false" }, label);
      b.addEventListener("click", function () { select(i); });
      bar.appendChild(b);
      return b;
    });
    const toggle = element("button", { type: "button", class: "play" }, "Play");
    const position = element("span", { class: "position" }, clock(0));
    const loopBox = element("input", { type: "checkbox", class: "loop" });
    const loopLabel = element("label", { title: "Play the excerpt over and over" });
    loopLabel.appendChild(loopBox);
    loopLabel.appendChild(document.createTextNode(" loop"));
    bar.appendChild(toggle);
    bar.appendChild(position);
    bar.appendChild(loopLabel);
    bar.appendChild(element("span", { class: "keys" }, "keys: 1–" + Math.min(labels.length, 9) +
      (labels.length >= 10 ? ", 0" : "") + " choose, x and y in the blind test"));
    loopBox.addEventListener("change", function () {
      audios.forEach(function (a) { a.loop = loopBox.checked; });
      if (trial) { trial.x.loop = trial.y.loop = loopBox.checked; }
    });

    function mark() {
      cards.forEach(function (c, i) { c.classList.toggle("current", i === current); });
      buttons.forEach(function (b, i) { b.setAttribute("aria-pressed", String(i === current)); });
      toggle.textContent = audios[current].paused ? "Play" : "Pause";
      position.textContent = clock(audios[current].currentTime);
    }
    function select(i) {
      handOver(audios[current], audios[i]);
      current = i;
      mark();
    }
    toggle.addEventListener("click", function () {
      const a = audios[current];
      if (a.paused) play(a); else a.pause();
    });
    audios.forEach(function (a, i) {
      a.addEventListener("play", function () {
        pauseAllBut(a);
        current = i;
        mark();
      });
      a.addEventListener("pause", mark);
      a.addEventListener("timeupdate", function () { if (i === current) position.textContent = clock(a.currentTime); });
    });
    mark();
    bar.hidden = false;

    // --- blind: two versions as X and Y in a random order -----------------
    const blind = section.querySelector(".blind");
    blind.appendChild(element("h3", {}, "Blind test"));
    blind.appendChild(element("p", {}, "Pick two versions, start a trial and listen to X and Y (switching keeps the position); then say which is which. The names show only after your answer."));
    const pick = element("p", { class: "pick" });
    const choose = [element("select", { "aria-label": "A" }), element("select", { "aria-label": "B" })];
    choose.forEach(function (s, n) {
      labels.forEach(function (label, i) { s.appendChild(element("option", { value: String(i) }, label)); });
      pick.appendChild(document.createTextNode(n === 0 ? "A: " : " B: "));
      pick.appendChild(s);
    });
    // By default: the original against Zelto at the middle rate.
    const zelto = cards.findIndex(function (c) { return c.dataset.key === "zelto-64"; });
    choose[0].value = "0";
    choose[1].value = String(zelto >= 0 ? zelto : Math.min(1, cards.length - 1));
    const start = element("button", { type: "button", class: "start" }, "New trial");
    pick.appendChild(document.createTextNode(" "));
    pick.appendChild(start);
    blind.appendChild(pick);

    const trialBox = element("div", { class: "trial" });
    trialBox.hidden = true;
    const xButton = element("button", { type: "button", class: "x" }, "X");
    const yButton = element("button", { type: "button", class: "y" }, "Y");
    const stop = element("button", { type: "button", class: "stop" }, "Pause");
    const blindPosition = element("span", { class: "position" }, clock(0));
    const row = element("p", {});
    [xButton, yButton, stop, blindPosition].forEach(function (e) { row.appendChild(e); row.appendChild(document.createTextNode(" ")); });
    trialBox.appendChild(row);
    const guessRow = element("p", {});
    const guessAB = element("button", { type: "button", class: "guess", "data-guess": "0" }, "X is A, Y is B");
    const guessBA = element("button", { type: "button", class: "guess", "data-guess": "1" }, "X is B, Y is A");
    const reveal = element("button", { type: "button", class: "reveal" }, "Reveal without answering");
    [guessAB, guessBA, reveal].forEach(function (e) { guessRow.appendChild(e); guessRow.appendChild(document.createTextNode(" ")); });
    trialBox.appendChild(guessRow);
    const result = element("p", { class: "result", "aria-live": "polite" });
    trialBox.appendChild(result);
    blind.appendChild(trialBox);
    const score = element("p", { class: "score" }, "No trials yet.");
    blind.appendChild(score);

    let trial = null; // { order, x, y, playing, revealed, a, b }
    let right = 0, answered = 0;

    function newPlayer(src) {
      const a = element("audio", { preload: "auto", src: src, class: "blind-player" });
      a.hidden = true;
      a.loop = loopBox.checked;
      everyPlayer.push(a);
      a.addEventListener("play", function () { pauseAllBut(a); });
      a.addEventListener("timeupdate", function () { if (trial && a === trial.playing) blindPosition.textContent = clock(a.currentTime); });
      return a;
    }
    function endTrial() {
      if (!trial) return;
      [trial.x, trial.y].forEach(function (a) {
        a.pause();
        a.remove();
        everyPlayer.splice(everyPlayer.indexOf(a), 1);
      });
      trial = null;
    }
    start.addEventListener("click", function () {
      const a = Number(choose[0].value), b = Number(choose[1].value);
      if (a === b) {
        result.textContent = "";
        score.textContent = "Pick two different versions.";
        return;
      }
      endTrial();
      const bit = new Uint8Array(1);
      crypto.getRandomValues(bit);
      const order = bit[0] & 1; // 0: X is A; 1: X is B
      const pair = order === 0 ? [a, b] : [b, a];
      trial = { order: order, a: a, b: b, revealed: false, playing: null };
      trial.x = newPlayer(audios[pair[0]].getAttribute("src"));
      trial.y = newPlayer(audios[pair[1]].getAttribute("src"));
      trialBox.appendChild(trial.x);
      trialBox.appendChild(trial.y);
      audios[current].pause();
      result.textContent = "";
      blind.dataset.state = "hidden";
      trialBox.hidden = false;
      [guessAB, guessBA, reveal].forEach(function (g) { g.disabled = false; });
      blindPosition.textContent = clock(0);
      showScore();
    });
    function listen(which) {
      if (!trial) return;
      const to = which === "x" ? trial.x : trial.y;
      if (trial.playing === to && !to.paused) return;
      if (trial.playing) handOver(trial.playing, to);
      if (to.paused) play(to);
      trial.playing = to;
      xButton.setAttribute("aria-pressed", String(to === trial.x));
      yButton.setAttribute("aria-pressed", String(to === trial.y));
    }
    xButton.addEventListener("click", function () { listen("x"); });
    yButton.addEventListener("click", function () { listen("y"); });
    stop.addEventListener("click", function () { if (trial && trial.playing) trial.playing.pause(); });

    function finishTrial(guess) {
      if (!trial || trial.revealed) return;
      trial.revealed = true;
      const first = trial.order === 0 ? trial.a : trial.b;
      const second = trial.order === 0 ? trial.b : trial.a;
      let text = "X was " + labels[first] + ", Y was " + labels[second] + ".";
      if (guess !== null) {
        answered += 1;
        if (guess === trial.order) { right += 1; text += " Right."; } else text += " Wrong.";
      }
      result.textContent = text;
      blind.dataset.state = "revealed";
      [guessAB, guessBA, reveal].forEach(function (g) { g.disabled = true; });
      showScore();
    }
    guessAB.addEventListener("click", function () { finishTrial(0); });
    guessBA.addEventListener("click", function () { finishTrial(1); });
    reveal.addEventListener("click", function () { finishTrial(null); });

    function showScore() {
      if (answered === 0) { score.textContent = "No answers yet."; return; }
      score.textContent = "Score: " + right + " of " + answered + " right; guessing does as well or better " +
        Math.round(100 * chance(right, answered)) + " % of the time.";
      score.dataset.right = String(right);
      score.dataset.answered = String(answered);
    }
    blind.dataset.state = "idle";
    blind.hidden = false;
    section.addEventListener("pointerdown", function () { active = piece; });
    section.addEventListener("focusin", function () { active = piece; });
    const piece = {
      key: function (k) {
        const n = k === "0" ? 9 : Number(k) - 1;
        if (k === "x" || k === "y") listen(k);
        else if (n >= 0 && n < cards.length) select(n);
        else return false;
        return true;
      }
    };
    return piece;
  }

  // Keys act on the piece last clicked or focused (the first at the start).
  let active = null;
  document.addEventListener("keydown", function (e) {
    if (!active || e.ctrlKey || e.metaKey || e.altKey) return;
    const t = e.target.tagName;
    if (t === "INPUT" || t === "SELECT" || t === "TEXTAREA") return;
    if (active.key(e.key.toLowerCase())) e.preventDefault();
  });

  // P(at least k right of n by coin toss): how far a score is from guessing.
  function chance(k, n) {
    let p = 0, c = 1; // c = n choose i
    for (let i = 0; i <= n; i += 1) {
      if (i >= k) p += c;
      c = c * (n - i) / (i + 1);
    }
    return p / Math.pow(2, n);
  }

  const pieces = Array.from(document.querySelectorAll("section.piece")).map(setUpPiece);
  active = pieces.length ? pieces[0] : null;
})();
