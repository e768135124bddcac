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
//   each caller, with as many callers on at once as the recipe has nodes.
//
// Usage: node web_bench.mjs --binary ZORVA --build DIR --source DIR --web DIR
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Board, commandLine, inPath, launchBrowser, readmeRecipe } from '../tests/web/board.mjs';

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

// The door's first screen as it sends it, up to the prompt for a key: the
// bytes the limit sends.
const firstScreen = path.join(scratch, 'first-screen');
{
    const prompt = 'Press any key to continue...';
    const shown = await new Promise((resolve, reject) => {
        const run = spawn(options.binary, ['PORT:1', 'CHARSET:UTF-8'], {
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

console.log(`zorva_bench_web: ${options.binary}, websocketd ${websocketd}, ${chromiumPath}`);
const alone = await timeToLogo(limit);
const through = await timeToLogo(door);
const memory = await memoryPerCaller(door);
const catMemory = await memoryPerCaller(limit);
await browser.close();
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
];
console.log('\nZORVA web terminal: headless Chromium, websocketd, the sample installation');
for (const [figure, measured] of rows) console.log(`  ${figure.padEnd(80)} ${measured.padStart(26)}`);
