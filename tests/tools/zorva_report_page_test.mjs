// zorva-report's page in a real browser: a board's week of logs on three
// nodes (and its board log), made here, reported with --html, and opened
// from the disk in headless Chromium (Debian's chromium, driven by
// playwright-core) as a sysop opens it:
//
// - the page loads nothing but itself and runs no script;
// - every plot is there, drawn, with the week's figures in its tooltips;
// - the summary has the figures the logs were made of;
// - it fits a narrow window without a sideways scroll.
//
// The screenshots (wide and narrow) and the page are kept under the
// artefacts directory, and the page's load time is printed.
//
// Usage: node zorva_report_page_test.mjs --report ZORVA-REPORT --artefacts DIR
//        node zorva_report_page_test.mjs --page FILE --artefacts DIR   (load a page made elsewhere and time it)
// Exit status 0 when every check passed, 1 when one failed, 77 when the
// test cannot run here (it says which package to install).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { commandLine, inPath, launchBrowser } from '../web/board.mjs';

const options = commandLine();

function skip(why) {
    console.log(`SKIPPED: ${why}`);
    process.exit(77);
}

const chromiumPath = process.env.CHROMIUM || inPath('chromium');
if (!chromiumPath) skip('install chromium (apt-get install chromium) for the browser test');
let chromium;
try {
    ({ chromium } = await import('playwright-core'));
} catch {
    skip('playwright-core is not installed: run npm ci in the source directory');
}
const { test, before, after } = await import('node:test');
const assert = (await import('node:assert/strict')).default;

const artefacts = options.artefacts;
fs.rmSync(artefacts, { recursive: true, force: true });
fs.mkdirSync(artefacts, { recursive: true });
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zorva-report-'));

// --- a board's week ----------------------------------------------------------------

const nodes = 3;
const days = 7;
const ends = [' -- Logged off', ' -- Carrier dropped...', ' -- Time limit reached', ' -- Are you asleep?',
              ' -- Ended by the system'];
const two = (n) => String(n).padStart(2, '0');
const time = (seconds) => `${two(Math.floor(seconds / 3600))}:${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}`;
const indent = ' '.repeat(12);

// Node n's callers of day d begin at 9:00, 14:00 and 20:00 plus n minutes,
// each for 10 minutes: the three nodes are busy at once three times a day.
function writeBoard(home) {
    fs.mkdirSync(path.join(home, 'LOGS'), { recursive: true });
    fs.writeFileSync(path.join(home, 'ZORVA.CFG'), 'LOGFILE LOGS\\ZORVA\r\nLANGUAGE ENGLISH\r\n');
    let calls = 0;
    for (let node = 1; node <= nodes; ++node) {
        const lines = [];
        for (let day = 1; day <= days; ++day) {
            const date = `12-${two(day)}-2026`;
            for (const hour of [9, 14, 20]) {
                const start = hour * 3600 + node * 60;
                lines.push(`${date}, ${time(start)} -- Zorva started on PORT:${node}`);
                lines.push(`${indent}${time(start + 30)} -- used Pets and their care`);
                lines.push(`${indent}${time(start + 90)} - Download: DB\\PETS\\ITEM${day}.TXT`);
                lines.push(`${indent}${time(start + 600)}${ends[calls % ends.length]}`);
                ++calls;
            }
        }
        fs.writeFileSync(path.join(home, 'LOGS', `ZORVA${node}.LOG`), lines.join('\r\n') + '\r\n', 'latin1');
    }
    fs.writeFileSync(path.join(home, 'LOGS', 'ZORVABOARD.LOG'),
                     '12-03-2026, 20:05:00 -- Turned away: all 3 nodes in use; a caller from 192.0.2.7 port 40312\r\n');
    return calls;
}

let page = options.page;
let calls = null;
if (!page) {
    const board = path.join(scratch, 'board');
    calls = writeBoard(board);
    page = path.join(artefacts, 'report.html');
    const run = spawnSync(options.report, ['--html', page, board], { encoding: 'utf8' });
    if (run.status !== 0) {
        console.error(`${options.report}: ${run.error?.message ?? `exit status ${run.status}`}\n${run.stderr ?? ''}`);
        process.exit(1);
    }
}

// --- the browser -----------------------------------------------------------------

let browser = null;
before(async () => {
    browser = await launchBrowser(chromium, chromiumPath, path.join(scratch, 'chromium-profile'), {
        viewport: { width: 1100, height: 900 },
        javaScriptEnabled: true,
    });
});
after(async () => {
    await browser?.close();
    fs.rmSync(scratch, { recursive: true, force: true });
});

async function open(width) {
    const tab = await browser.newPage();
    await tab.setViewportSize({ width, height: 900 });
    const requests = [];
    const errors = [];
    tab.on('request', (request) => requests.push(request.url()));
    tab.on('pageerror', (error) => errors.push(error.message));
    tab.on('console', (message) => errors.push(message.text()));
    const url = pathToFileURL(page).href;
    await tab.goto(url, { waitUntil: 'load' });
    const loaded = await tab.evaluate(() => {
        const [navigation] = performance.getEntriesByType('navigation');
        return { load: navigation.loadEventEnd - navigation.startTime, bytes: navigation.transferSize || 0 };
    });
    return { tab, requests, errors, url, loaded };
}

test('the page loads nothing but itself and runs no script', async () => {
    const { tab, requests, errors, url, loaded } = await open(1100);
    assert.deepEqual(requests, [url]);
    assert.deepEqual(errors, []);
    assert.equal(await tab.locator('script').count(), 0);
    const size = fs.statSync(page).size;
    console.log(`[ report page ] ${path.basename(page)}: ${(size / 1024).toFixed(0)} KiB, loaded in ` +
                `${loaded.load.toFixed(0)} ms`);
    await tab.screenshot({ path: path.join(artefacts, 'report.png'), fullPage: true });
    await tab.close();
});

test('every plot is drawn, with its figures', async () => {
    const { tab } = await open(1100);
    for (const id of ['calls-per-day', 'calls-per-hour-of-the-week', 'nodes-busy', 'ends-by-kind']) {
        const figure = tab.locator(`figure#${id} svg`);
        assert.equal(await figure.count(), 1, id);
        const box = await figure.boundingBox();
        assert.ok(box && box.width > 500 && box.height > 100, `${id} is drawn: ${JSON.stringify(box)}`);
        assert.ok(await tab.locator(`figure#${id} svg rect`).count() > 0, `${id} has its bars or cells`);
    }
    if (calls !== null) {
        assert.equal(await tab.locator('#calls b').textContent(), String(calls));
        assert.equal(await tab.locator('#turned-away b').textContent(), '1');
        assert.equal(await tab.locator('#most-busy b').textContent(), String(nodes));
        // A bar of each day, and its figure in the tooltip.
        const titles = await tab.locator('figure#calls-per-day svg rect title').allTextContents();
        assert.equal(titles.length, days);
        assert.equal(titles[0], `2026-12-01: ${nodes * 3} calls`);
        const week = await tab.locator('figure#calls-per-hour-of-the-week svg rect title').allTextContents();
        assert.equal(week.length, 7 * 24);
        // 2026-12-01 was a Tuesday: its nine calls, at three hours.
        assert.ok(week.includes(`Tue 09:00-09:59: ${nodes} calls`), week.filter((t) => t.startsWith('Tue 09')).join());
        const kinds = await tab.locator('figure#ends-by-kind svg rect title').allTextContents();
        assert.equal(kinds.length, 7);
        assert.ok(kinds.includes(`logged off: ${Math.ceil(calls / ends.length)}`), kinds.join());
    }
    await tab.close();
});

test('a narrow window scrolls down, not sideways', async () => {
    const { tab } = await open(420);
    const overflow = await tab.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `${overflow} pixels too wide`);
    await tab.screenshot({ path: path.join(artefacts, 'report-narrow.png'), fullPage: true });
    await tab.close();
});
