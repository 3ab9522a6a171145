// The map page's own script over the stub of the map service's API, in a vm context with a fake
// clock and document: when the trail starts again, what backward and paused play do, how often
// a point enters the trail at high zoom and speed, the marker's rotation, and the page's
// distance against python3's haversine.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const {execFileSync} = require("node:child_process");

const root = path.join(__dirname, "..", "..", "..");
const page = fs.readFileSync(path.join(root, "monitor", "map", "map.html"), "utf8");
const pageScript = page.match(/<script>([\s\S]*?)<\/script>/)[1].replace("{{background}}", "#23272c");
const stub = fs.readFileSync(path.join(__dirname, "stub-map-api.js"), "utf8");

// A page in a fresh context whose clock stands still until the test moves it.
function loadPage({imageLoaded = true} = {}) {
    let now = Date.UTC(2013, 4, 1, 10, 0, 0);
    class FakeDate extends Date {
        constructor(...args) { super(...(args.length ? args : [now])); }
        static now() { return now; }
    }
    const rotations = [];
    const context = {
        Math,
        Image: class { constructor() { this.width = 32; this.height = 32; this.complete = imageLoaded; this.naturalWidth = imageLoaded ? 32 : 0; } },
        Date: FakeDate,
        document: {
            getElementById: (id) => ({id}),
            createElement: () => ({
                style: {},
                getContext: () => ({
                    clearRect() {}, beginPath() {}, arc() {}, fill() {}, stroke() {}, save() {}, restore() {},
                    translate() {}, drawImage() {},
                    rotate(angle) { rotations.push(angle); },
                }),
            }),
        },
    };
    context.window = context;
    vm.createContext(context);
    vm.runInContext(stub, context);
    vm.runInContext(pageScript, context);
    vm.runInContext("initialize()", context);
    const run = (script) => vm.runInContext(script, context);
    return {
        run,
        advance: (ms) => { now += ms; },
        trail: () => run("poly.getPath().getLength()"),
        marker: () => JSON.parse(run("JSON.stringify([global.overlay.position.lat(), global.overlay.position.lng()])")),
        rotations,
    };
}

// Forward play centred at the first fix, one fix per second at 36 km/h going north.
function started() {
    const map = loadPage();
    map.run("setCenter(48.0, 11.0)");
    map.run("setToDirection(1)");
    map.run("fastPlay(1)");
    return map;
}

test("a jump over 10 km or over 5 minutes starts a new trail", () => {
    for (const [jump, second] of [["48.2, 11.0", "10, 0, 2"], ["48.0002, 11.0", "10, 6, 2"]]) {
        const map = started();
        map.run("moveTo(48.0, 11.0, 36, 10, 0, 0)");
        map.run("moveTo(48.0001, 11.0, 36, 10, 0, 1)");
        assert.ok(map.trail() >= 2, `trail before: ${map.trail()}`);
        map.run(`moveTo(${jump}, 36, ${second})`);
        assert.strictEqual(map.trail(), 1, jump);
    }
});

test("backward play clears the trail at every accepted fix and moves the marker", () => {
    const map = started();
    map.run("moveTo(48.0, 11.0, 36, 10, 0, 10)");
    map.run("setToDirection(0)");
    for (let second = 9; second >= 5; second -= 1) {
        map.run(`moveTo(48.000${second}, 11.0, 36, 10, 0, ${second})`);
        assert.strictEqual(map.trail(), 0);
        assert.deepStrictEqual(map.marker(), [Number(`48.000${second}`), 11.0]);
    }
});

test("paused fixes move neither the marker nor the trail", () => {
    const map = started();
    map.run("moveTo(48.0001, 11.0, 36, 10, 0, 1)");
    const trail = map.trail();
    const marker = map.marker();
    map.run("setToDirection(2)");
    map.run("moveTo(48.0002, 11.0, 36, 10, 0, 2)");
    map.run("moveTo(48.0003, 11.0, 36, 10, 0, 3)");
    assert.strictEqual(map.trail(), trail);
    assert.deepStrictEqual(map.marker(), marker);
    // The 5-minute rule still clears the trail while paused.
    map.run("moveTo(48.0004, 11.0, 36, 10, 10, 0)");
    assert.strictEqual(map.trail(), 0);
});

test("at zoom 17 and speed 8 at most one point per 750 ms enters the trail", () => {
    const map = started();
    map.run("global.gmap.setZoom(17)");
    map.run("fastPlay(8)");
    map.run("removePolyline()");
    // Fixes 250 ms apart on the clock for 6 s, one recorded second apart.
    let accepted = 0;
    for (let i = 0; i < 24; i += 1) {
        map.advance(250);
        const before = map.trail();
        map.run(`moveTo(${48 + i * 0.0001}, 11.0, 36, 10, ${1 + Math.floor(i / 60)}, ${i % 60})`);
        accepted += map.trail() - before;
    }
    // 6 s at 250 ms a fix: a point after each full 750 ms, never two within it.
    assert.ok(accepted >= 6 && accepted <= 8, `accepted ${accepted} of 24 in 6 s`);
    map.run("fastPlay(4)");
    const before = map.trail();
    map.run("moveTo(48.01, 11.0, 36, 10, 1, 0)");
    assert.strictEqual(map.trail(), before + 1, "at speed 4 every point enters");
});

test("a course of 0 or none keeps the marker's rotation", () => {
    const map = started();
    map.run("moveTo(48.0001, 11.0, 36, 10, 0, 1, 90)");
    assert.strictEqual(map.rotations.at(-1), Math.PI / 2);
    const turns = map.rotations.length;
    map.run("moveTo(48.0002, 11.0, 36, 10, 0, 2, 0)");
    map.run("moveTo(48.0003, 11.0, 36, 10, 0, 3)");
    assert.strictEqual(map.rotations.length, turns);
    assert.strictEqual(map.run("global.angleEvent"), Math.PI / 2);
});

test("distance agrees with python3's haversine within 1 mm", () => {
    const map = loadPage();
    const pairs = [[48.1173, 11.516667, 48.2, 11.6], [-33.75, 151.2, 51.5, -0.12], [0, 0, 0, 179.9], [10, 10, 10, 10]];
    const script = [
        "import json, math, sys",
        "R = 6378137.0",
        "out = []",
        "for a, b, c, d in json.loads(sys.argv[1]):",
        "    p1, p2 = math.radians(a), math.radians(c)",
        "    h = math.sin((p2 - p1) / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(math.radians(d - b) / 2) ** 2",
        "    out.append(2 * R * math.asin(math.sqrt(h)))",
        "print(json.dumps(out))",
    ].join("\n");
    const expected = JSON.parse(execFileSync("python3", ["-c", script, JSON.stringify(pairs)], {encoding: "utf8"}));
    pairs.forEach((pair, i) => {
        const got = map.run(`distance(${pair.join(", ")})`);
        assert.ok(Math.abs(got - expected[i]) < 0.001, `${pair}: ${got} vs ${expected[i]}`);
    });
});

test("a missing marker image still lets a fix move the marker", () => {
    const map = loadPage({imageLoaded: false});
    map.run("setCenter(48.0, 11.0)");
    map.run("setToDirection(1)");
    map.run("moveTo(48.0001, 11.0, 36, 0, 0, 1, 90)");
    assert.deepStrictEqual(map.marker(), [48.0001, 11.0]);
});
