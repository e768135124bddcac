// The web terminal's figures, with headless Chromium (driven by
// playwright-core) and websocketd as the README's recipe runs it, on a copy
// of the sample installation:
//
// - the time from the page opening its WebSocket to the logo drawn (the
//   first frame xterm.js renders once "Press any key to continue..." is on
//   its screen), against the limit: the same page and websocketd running
//   `cat` of the door's own first screen, byte for byte;
// - the same from the start of the page's loading;
// - the memory of a web caller: the door, and what websocketd grows by for
//   each caller, with as many callers on at once as the recipe has nodes;
// - what websocketd holds after one caller's single message of 16 MiB;
// - beside the web, a telnet caller: the time from connect() to the same
//   prompt through the README's quick try (systemd-socket-activate with
//   telnet:stdio and CHARSET:AUTO, the probe answered as a UTF-8 terminal
//   answers it), against the limit, the same host running `cat` of the
//   first screen. (SSH's figure is zorva_bench_ssh's.)
//
// Usage: node web_bench.mjs --binary ZORVA --build DIR --source DIR --web DIR
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { Board, commandLine, freePort, inPath, launchBrowser, readmeRecipe, sleep } from '../tests/web/board.mjs';
import { RawWebSocket, opcodes } from '../tests/web/raw_websocket.mjs';

const options = commandLine();

function notRun(why) {
    console.log(`zorva_bench_web: not run: ${why}`);
    process.exit(0);
}

const chromiumPath = process.env.CHROMIUM || inPath('chromium');
if (!chromiumPath) notRun('install chromium (apt-get install chromium)');
const websocketd = inPath('websocketd');
if (!websocketd) notRun('install websocketd (apt-get install websocketd)');
if (!fs.existsSync(path.join(options.web || '', 'xterm/xterm.js'))) notRun('run npm ci, then build again');
let chromium;
try {
    ({ chromium } = await import('playwright-core'));
} catch {
    notRun('run npm ci for playwright-core');
}

const runs = 15;
// As many callers as the recipe's nodes: one more would be told that all
// nodes are in use, and never see the logo.
const callersAtOnce = Number((readmeRecipe(options.source, 'websocketd').body.match(/NODES:(\d+)/) || [0, 20])[1]);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zorva-web-bench-'));
const board = new Board(path.join(scratch, 'board'), options, callersAtOnce + 1);
const home = board.home;

// websocketd with the recipe's options, running `program` for each caller.
async function serve(program) {
    await board.serve(program);
    return { host: board.host, origin: board.origin };
}

function stop() {
    board.stop();
}

// The door as the recipe starts it.
const door = null;

// The door's first screen as it sends it with the recipe's arguments, up
// to the prompt for a key: the bytes the limit sends.
const firstScreen = path.join(scratch, 'first-screen');
const prompt = 'Press any key to continue...';
{
    const recipeWords = readmeRecipe(options.source, 'websocketd').body.trim().split(/\s+/);
    const doorArguments = recipeWords.slice(recipeWords.indexOf('/usr/local/bin/zorva') + 1);
    const shown = await new Promise((resolve, reject) => {
        const run = spawn(options.binary, doorArguments, {
            cwd: home, env: { ...process.env, ZORVA_COM1: 'stdio' }, stdio: ['pipe', 'pipe', 'ignore'],
        });
        let bytes = Buffer.alloc(0);
        const timer = setTimeout(() => reject(new Error('the door showed no first screen')), 20000);
        run.stdout.on('data', (piece) => {
            bytes = Buffer.concat([bytes, piece]);
            const at = bytes.indexOf(prompt, 0, 'latin1');
            if (at >= 0) {
                clearTimeout(timer);
                run.kill('SIGKILL');
                resolve(bytes.subarray(0, at + prompt.length));
            }
        });
    });
    fs.writeFileSync(firstScreen, shown);
}
const limit = `/bin/cat ${firstScreen} -`;

const browser = await launchBrowser(chromium, chromiumPath, path.join(scratch, 'profile'));
// Notes when the page opens its WebSocket and when xterm.js first renders
// a screen with the prompt for a key.
await browser.addInitScript(() => {
    const Original = window.WebSocket;
    window.WebSocket = function (...args) {
        window.zorvaConnectAt = performance.now();
        return new Original(...args);
    };
    window.WebSocket.prototype = Original.prototype;
    Object.assign(window.WebSocket, { OPEN: Original.OPEN, CLOSED: Original.CLOSED });
    let terminal = null;
    Object.defineProperty(window, 'zorvaTerminal', {
        get: () => terminal,
        set: (value) => {
            terminal = value;
            value.onRender(() => {
                if (window.zorvaDrawnAt) return;
                const buffer = value.buffer.active;
                for (let y = 0; y < value.rows; ++y) {
                    if (buffer.getLine(buffer.viewportY + y).translateToString(true).includes('Press any key')) {
                        window.zorvaDrawnAt = performance.now();
                        return;
                    }
                }
            });
        },
    });
});

const median = (figures) => {
    const sorted = [...figures].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function timeToLogo(program) {
    const { host, origin } = await serve(program);
    const fromConnect = [];
    const fromLoad = [];
    try {
        for (let n = 0; n < runs; ++n) {
            const page = await browser.newPage();
            await page.goto(`${origin}/`);
            await page.waitForFunction(() => window.zorvaDrawnAt, null, { timeout: 20000, polling: 10 });
            const [connect, drawn] = await page.evaluate(() => [window.zorvaConnectAt, window.zorvaDrawnAt]);
            fromConnect.push(drawn - connect);
            fromLoad.push(drawn);
            await page.close();
        }
    } finally {
        stop();
    }
    return { connect: median(fromConnect), load: median(fromLoad) };
}

function memoryOf(pid) {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    const field = (name) => Number((status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm')) || [0, 0])[1]);
    let pss = 0;
    try {
        pss = Number(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)[1]);
    } catch {
        // no smaps_rollup here
    }
    return { rss: field('VmRSS'), hwm: field('VmHWM'), pss };
}

function doorsOf(parent) {
    return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number).filter((pid) => {
        try {
            return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1] === String(parent);
        } catch {
            return false;
        }
    });
}

async function memoryPerCaller(program) {
    const { host, origin } = await serve(program);
    try {
        // The websocketd process itself (the shell exec'd into it).
        const before = memoryOf(host.pid);
        const pages = [];
        for (let n = 0; n < callersAtOnce; ++n) pages.push(await browser.newPage());
        await Promise.all(pages.map((page) => page.goto(`${origin}/`)));
        await Promise.all(pages.map((page) => page.waitForFunction(() => window.zorvaDrawnAt, null,
                                                                    { timeout: 30000 })));
        const withCallers = memoryOf(host.pid);
        const doors = doorsOf(host.pid).map(memoryOf);
        await Promise.all(pages.map((page) => page.close()));
        return {
            websocketdPerCaller: (withCallers.rss - before.rss) / callersAtOnce,
            websocketd: withCallers.rss,
            doors: doors.length,
            doorRss: median(doors.map((m) => m.rss)),
            doorHwm: median(doors.map((m) => m.hwm)),
            doorPss: median(doors.map((m) => m.pss)),
        };
    } finally {
        stop();
    }
}

// websocketd's memory before and after one caller sends a single message
// of 16 MiB (no line end: the door takes it as keys and its idle time ends
// the call).
async function oneHugeMessage() {
    const { host, origin } = await serve(door);
    try {
        const before = memoryOf(host.pid);
        const client = await RawWebSocket.open(Number(new URL(origin).port));
        await client.waitFor(prompt);
        await client.send(opcodes.binary, Buffer.alloc(16 << 20, 'a'));
        await sleep(1000);
        const after = memoryOf(host.pid);
        client.close();
        return { before, after };
    } finally {
        stop();
    }
}

// Waits until something listens on the port (for at most five seconds).
async function untilListening(port) {
    for (let tries = 0; tries < 100; ++tries) {
        const open = await new Promise((resolve) => {
            const probe = net.connect(port, '127.0.0.1', () => {
                probe.destroy();
                resolve(true);
            });
            probe.on('error', () => resolve(false));
        });
        if (open) return;
        await sleep(50);
    }
}

// A telnet caller: connect() to the prompt through the README's quick try
// on a port of its own, `program` (when given) in the door's place.
async function telnetToLogo(program) {
    const port = await freePort();
    let command = readmeRecipe(options.source, 'systemd-socket-activate').body.trim()
        .replace('127.0.0.1:2323', `127.0.0.1:${port}`).replaceAll('/srv/zorva', home);
    if (program) command = command.replace(/\/usr\/local\/bin\/zorva .*$/, program);
    command = command.replaceAll('/usr/local/bin/zorva', options.binary);
    const host = spawn('/bin/sh', ['-c', `exec ${command.replace(/^cd (\S+) && /, '')}`], {
        cwd: home, detached: true, stdio: 'ignore',
        env: { ...process.env, PATH: `${options.build}:${process.env.PATH}` },
    });
    const times = [];
    try {
        await untilListening(port);
        for (let n = 0; n < runs; ++n) {
            // Each call's door takes a node until its end pause is over.
            while (board.doors().length > callersAtOnce / 2) await sleep(50);
            times.push(await new Promise((resolve, reject) => {
                const startedAt = performance.now();
                const socket = net.connect(port, '127.0.0.1');
                let text = '';
                const timer = setTimeout(() => reject(new Error(`no prompt over telnet: ${text.slice(-200)}`)), 20000);
                socket.on('error', reject);
                socket.on('data', (piece) => {
                    text += piece.toString('latin1');
                    // The probe of CHARSET:AUTO, answered as a UTF-8 terminal does.
                    if (text.endsWith('\x1b[6n')) socket.write('\x1b[1;1R');
                    if (text.includes(prompt)) {
                        clearTimeout(timer);
                        const took = performance.now() - startedAt;
                        socket.destroy();
                        resolve(took);
                    }
                });
            }));
        }
    } finally {
        try {
            process.kill(-host.pid, 'SIGKILL');
        } catch {
            // gone already
        }
        for (const pid of board.doors()) process.kill(pid, 'SIGKILL');
    }
    return median(times);
}

console.log(`zorva_bench_web: ${options.binary}, websocketd ${websocketd}, ${chromiumPath}`);
const alone = await timeToLogo(limit);
const through = await timeToLogo(door);
const memory = await memoryPerCaller(door);
const catMemory = await memoryPerCaller(limit);
await browser.close();
const huge = await oneHugeMessage();
const socketActivate = inPath('systemd-socket-activate');
const telnetAlone = socketActivate ? await telnetToLogo(`/bin/cat ${firstScreen}`) : null;
const telnetDoor = socketActivate ? await telnetToLogo(null) : null;
fs.rmSync(scratch, { recursive: true, force: true });

const mib = (kilobytes) => (kilobytes / 1024).toFixed(2);
const rows = [
    [`cat of the door's first screen: WebSocket opened to logo drawn (median of ${runs})`, `${alone.connect.toFixed(1)} ms`],
    [`door: WebSocket opened to logo drawn (median of ${runs})`, `${through.connect.toFixed(1)} ms`],
    ['door / cat', `${(through.connect / alone.connect).toFixed(2)} x`],
    ['cat / door: page load started to logo drawn', `${alone.load.toFixed(1)} / ${through.load.toFixed(1)} ms`],
    [`door, ${memory.doors} web callers on at once: VmRSS / VmHWM / Pss (median)`,
     `${mib(memory.doorRss)} / ${mib(memory.doorHwm)} / ${mib(memory.doorPss)} MiB`],
    [`cat, ${catMemory.doors} at once: VmRSS / VmHWM / Pss (median)`,
     `${mib(catMemory.doorRss)} / ${mib(catMemory.doorHwm)} / ${mib(catMemory.doorPss)} MiB`],
    ['websocketd with the doors: VmRSS, and its growth per caller',
     `${mib(memory.websocketd)} MiB, ${mib(memory.websocketdPerCaller)} MiB`],
    ['websocketd with the cats: VmRSS, and its growth per caller',
     `${mib(catMemory.websocketd)} MiB, ${mib(catMemory.websocketdPerCaller)} MiB`],
    ['per web caller, door VmRSS + websocketd growth / the same with cat',
     `${mib(memory.doorRss + memory.websocketdPerCaller)} / ${mib(catMemory.doorRss + catMemory.websocketdPerCaller)} MiB`],
    ['websocketd VmRSS before / after one caller\'s message of 16 MiB',
     `${mib(huge.before.rss)} / ${mib(huge.after.rss)} MiB`],
];
if (telnetDoor !== null) {
    rows.push([`telnet, cat of the first screen under systemd-socket-activate: connect to prompt (median of ${runs})`,
               `${telnetAlone.toFixed(1)} ms`],
              [`telnet, the README's quick try (CHARSET:AUTO, its probe answered): connect to prompt (median of ${runs})`,
               `${telnetDoor.toFixed(1)} ms`]);
} else {
    rows.push(['telnet: connect to prompt', 'not run: install systemd (systemd-socket-activate)']);
}
console.log('\nZORVA web terminal: headless Chromium, websocketd, the sample installation; a telnet caller beside it');
const width = Math.max(...rows.map(([figure]) => figure.length));
for (const [figure, measured] of rows) console.log(`  ${figure.padEnd(width)} ${measured.padStart(26)}`);
