// The web terminal in a real browser: the README's websocketd recipe serves
// a copy of the sample installation on 127.0.0.1 and a port of its own, and
// headless Chromium (Debian's chromium, driven by playwright-core) opens
// the page as callers do, three of them at once:
//
// - a whole session: the logo in colour, every screen cleared, a search with
//   Backspace, a cursor key and a German letter typed, an item read, colour
//   off, and leaving;
// - the whole 80x25 screen in a phone's window and a desktop's (390, 700
//   and 1280 pixels wide), each kept as a screenshot;
// - a download by each protocol the door offers, Xmodem, True Ymodem,
//   batch Ymodem and Zmodem, and one of 3 MiB, received by the page and
//   saved by the browser, byte for byte, within seconds, nothing of the
//   file on the screen, and the status line back to the call once the
//   caller goes on;
// - a tab closed: the door logs "Carrier dropped..." and ends;
// - a caller who finds every line busy (websocketd's --maxforks) is told so.
//
// What the caller sees is compared by the characters in the terminal's
// cells (xterm.js's buffer), not by pixels; the screens, their screenshots
// and the download are kept under the artefacts directory.
//
// Usage: node web_terminal_test.mjs --binary ZORVA --build DIR --source DIR
//        --web DIR --artefacts DIR
// Exit status 0 when every check passed, 1 when one failed, 77 when the
// test cannot run here (it says which package to install).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Board, commandLine, inPath, launchBrowser, readmeRecipe } from './board.mjs';

const options = commandLine();

// The doors the test starts pause a third of a second at the end, as those
// of the tests' other programs do, not the 3 seconds a caller's modem line
// needs; a developer's ZORVA_END_PAUSE stands.
process.env.ZORVA_END_PAUSE ??= '0.3';

function skip(why) {
    console.log(`SKIPPED: ${why}`);
    process.exit(77);
}

// --- what the test needs ---------------------------------------------------------

const chromiumPath = process.env.CHROMIUM || inPath('chromium');
if (!chromiumPath) skip('install chromium (apt-get install chromium) for the browser test');
const websocketd = inPath('websocketd');
if (!websocketd) skip('install websocketd (apt-get install websocketd) for the browser test');
if (!inPath('sz')) skip('install lrzsz (apt-get install lrzsz) for the download from the browser');
for (const file of ['index.html', 'xterm/xterm.js', 'zmodem/zmodem.js']) {
    if (!fs.existsSync(path.join(options.web || '', file))) {
        skip(`the web page has no ${file}: run npm ci in the source directory, then build again`);
    }
}
let chromium;
try {
    ({ chromium } = await import('playwright-core'));
} catch {
    skip('playwright-core is not installed: run npm ci in the source directory');
}
const { test, describe, before, after } = await import('node:test');
const assert = (await import('node:assert/strict')).default;

const here = path.dirname(fileURLToPath(import.meta.url));
const artefacts = options.artefacts;
fs.rmSync(artefacts, { recursive: true, force: true });
fs.mkdirSync(artefacts, { recursive: true });
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zorva-web-'));

// --- the README's recipes ----------------------------------------------------------

function recipe(name) {
    const { line, body } = readmeRecipe(options.source, name);
    assert.equal(line, 'websocket');
    return body;
}

const unit = recipe('websocketd-service');
const quickTry = recipe('websocketd').trim();
const words = (text) => text.trim().split(/\s+/);

// --- a board: the sample installation, served as the recipe serves it ------------

// An item to download: its text first (the first page shows text only),
// then every byte value `rounds` times over, Zmodem's own bytes and ssh's
// escape among them.
function everyByteItem(rounds) {
    const lines = ['ZORVA item for the download test', 'Every byte value, to download'];
    for (let n = 1; n <= 30; ++n) lines.push(`Line ${n} of the text before the bytes.`);
    const text = Buffer.from(lines.join('\r\n') + '\r\n', 'latin1');
    const round = Buffer.from(Array.from({ length: 256 }, (_, b) => b));
    const traps = Buffer.from('\r~.\r\n**\x18B00000000000000\r\n\x18\x18\x18\x18\x18OO\r\n', 'latin1');
    return Buffer.concat([text, ...Array(rounds).fill(round), traps]);
}
// A small item, and one of 3 MiB: more than lrzsz's progress on a line
// that never ends would let through websocketd's reading of its standard
// error.
const items = {
    small: { file: 'ALLBYTES.BIN', keyword: 'bytes', bytes: everyByteItem(4) },
    large: { file: 'LARGE.BIN', keyword: 'large', bytes: everyByteItem(12288) },
};

function localNoon(year, month, day) {
    return new Date(year, month - 1, day, 12, 0, 0);
}

// The sample installation with the item of every byte and a fixed date on
// the item whose page is compared.
class TestBoard extends Board {
    constructor(name, lines) {
        super(path.join(scratch, name), options, lines);
        const radio = path.join(this.home, 'DB', 'RADIO');
        for (const item of Object.values(items)) fs.writeFileSync(path.join(radio, item.file), item.bytes);
        const index = path.join(radio, 'ZORVA.IDX');
        const records = fs.readFileSync(index, 'latin1');
        assert.ok(records.endsWith('\r\n'), 'the sample index ends with CR LF');
        fs.writeFileSync(index, records + 'ALLBYTES.BIN\r\nRADIO BYTES DOWNLOAD TEST\r\n' +
                         'Every byte value, to download\r\n' + 'LARGE.BIN\r\nRADIO LARGE DOWNLOAD TEST\r\n' +
                         'Three megabytes, to download\r\n', 'latin1');
        // The item page's header shows the file's date.
        const dipole = path.join(radio, 'GUIDES', 'DIPOLE.TXT');
        fs.utimesSync(dipole, localNoon(1989, 8, 29), localNoon(1989, 8, 29));
    }
}

const started = '-- Zorva started on PORT:1';
const used = '-- used Amateur radio and modems';

// --- the browser -----------------------------------------------------------------

let browser = null;

async function startBrowser() {
    browser = await launchBrowser(chromium, chromiumPath, path.join(scratch, 'chromium-profile'), {
        acceptDownloads: true,
        viewport: { width: 1024, height: 720 },
    });
}

// A caller at a board: a page of its own, and what the page has fetched.
class Caller {
    constructor(board, page, name) {
        this.board = board;
        this.page = page;
        this.name = name;
        this.requests = [];
        this.errors = [];
        page.on('request', (request) => this.requests.push(request.url()));
        page.on('pageerror', (error) => this.errors.push(error.message));
    }

    static async arrive(board, name) {
        const caller = new Caller(board, await browser.newPage(), name);
        await caller.page.goto(`${board.origin}/`);
        await caller.waitFor('Press any key to continue...');
        return caller;
    }

    // The rows of the terminal's screen, each without its trailing blanks
    // (written or not).
    screen() {
        return this.page.evaluate(() => {
            const buffer = window.zorvaTerminal.buffer.active;
            const rows = [];
            for (let y = 0; y < window.zorvaTerminal.rows; ++y) {
                rows.push(buffer.getLine(buffer.viewportY + y).translateToString(true).replace(/ +$/, ''));
            }
            return rows;
        });
    }

    // Waits until the text is on the screen.
    async waitFor(text, bound = 20000) {
        try {
            await this.page.waitForFunction((wanted) => {
                const terminal = window.zorvaTerminal;
                if (!terminal) return false;
                const buffer = terminal.buffer.active;
                for (let y = 0; y < terminal.rows; ++y) {
                    if (buffer.getLine(buffer.viewportY + y).translateToString(true).includes(wanted)) return true;
                }
                return false;
            }, text, { timeout: bound, polling: 20 });
        } catch {
            throw new Error(`${this.name}: "${text}" never came; the screen:\n${(await this.screen()).join('\n')}`);
        }
    }

    async press(key) {
        await this.page.keyboard.press(key);
    }

    async type(keys) {
        await this.page.keyboard.type(keys);
    }

    // Types a line and Enter.
    async answer(keys, next) {
        await this.type(keys);
        await this.press('Enter');
        if (next) await this.waitFor(next);
    }

    // The screen kept as a text and a picture.
    async keep(name) {
        const rows = await this.screen();
        fs.writeFileSync(path.join(artefacts, `${name}.txt`), rows.join('\n') + '\n');
        await this.page.locator('#terminal').screenshot({ path: path.join(artefacts, `${name}.png`) });
        return rows;
    }

    // The screen kept, and compared row by row with the expected one.
    async compare(name) {
        const rows = await this.keep(name);
        const expected = fs.readFileSync(path.join(here, `${name}.screen`), 'utf8').replace(/\n$/, '').split('\n');
        assert.deepEqual(rows, expected, `the screen ${name} (kept as ${artefacts}/${name}.txt and .png)`);
    }

    // Whether a character of the row has a colour of its own.
    rowHasColour(row) {
        return this.page.evaluate((y) => {
            const buffer = window.zorvaTerminal.buffer.active;
            const line = buffer.getLine(buffer.viewportY + y);
            for (let x = 0; x < line.length; ++x) {
                const cell = line.getCell(x);
                if (cell.getChars().trim() !== '' && !cell.isFgDefault()) return true;
            }
            return false;
        }, row);
    }

    status() {
        return this.page.textContent('#status');
    }

    // Every request of the page went to the board's own address, and the
    // page met no error.
    checkNothingFromElsewhere() {
        const foreign = this.requests.filter((url) => !url.startsWith(`${this.board.origin}/`) && !url.startsWith('data:'));
        assert.deepEqual(foreign, [], `${this.name}: requests outside the board`);
        assert.deepEqual(this.errors, [], `${this.name}: errors in the page`);
    }
}

// Up to an item of the first database, from the main prompt.
async function openItem(caller, keyword) {
    await caller.answer('+', '1....4, [Q]uit?');
    await caller.answer('1', 'Keyword to search for');
    await caller.answer(keyword, '1....1, [P]revious');
    await caller.answer('1', '[D]ownload, [P]revious, [N]ext, [Q]uit, [!]Bye?');
}

// --- the tests -------------------------------------------------------------------

const boards = [];
async function board(name, lines) {
    const made = new TestBoard(name, lines);
    boards.push(made);
    return made.serve();
}

describe('the web terminal', { concurrency: true }, () => {
    before(startBrowser);

    after(async () => {
        await browser?.close();
        for (const made of boards) made.stop();
        fs.rmSync(scratch, { recursive: true, force: true });
    });

    test('the unit ships as the README has it and runs the quick try', () => {
        assert.equal(fs.readFileSync(path.join(options.source, 'contrib/web/zorva-web.service'), 'utf8'), unit);
        const exec = unit.match(/^ExecStart=(.*)$/m)[1];
        const tried = words(quickTry).filter((word) => word !== '--address=127.0.0.1');
        assert.deepEqual(['/usr/bin/websocketd', ...tried.slice(1)], words(exec));
        const analyze = inPath('systemd-analyze');
        if (!analyze) return;
        // verify needs the unit's paths to exist: the test's stand in.
        const made = new TestBoard('unit');
        const verified = path.join(made.root, 'units', 'zorva-web.service');
        fs.mkdirSync(path.dirname(verified), { recursive: true });
        fs.writeFileSync(verified, made.adapted(unit, 8080).replace('/usr/bin/websocketd', websocketd));
        const run = spawnSync(analyze, ['verify', '--man=no', verified], { encoding: 'utf8' });
        assert.equal(run.status, 0, run.stderr);
        assert.ok(!run.stderr.includes('zorva-web'), run.stderr);
    });

    test('a whole session: the logo in colour, cleared screens, a search, an item, colour off, leaving', async () => {
        const at = await board('session');
        const caller = await Caller.arrive(at, 'the whole session');
        assert.deepEqual(await caller.page.evaluate(() => [window.zorvaTerminal.cols, window.zorvaTerminal.rows]),
                         [80, 25]);
        await caller.compare('logo');
        const logo = await caller.screen();
        for (const text of ['ZORVA v2.00', 'Press any key to continue...']) {
            assert.equal(await caller.rowHasColour(logo.findIndex((row) => row.includes(text))), true,
                         `"${text}" of the first screen in colour`);
        }

        // The main screen replaces the logo: cleared, the banner at its top.
        await caller.press('Space');
        await caller.waitFor('[@]ANSI?');
        const main = await caller.screen();
        assert.equal(main[1].trim(), 'The ZORVA Sample Archive', main.join('\n'));
        assert.ok(!main.join('\n').includes('Press any key'), `the logo under the main screen:\n${main.join('\n')}`);
        // A cursor key is a key the door ignores: nothing of it shows.
        await caller.press('ArrowUp');
        await caller.answer('+', '1....4, [Q]uit?');
        await caller.answer('1', 'Keyword to search for');
        // A German letter goes out as UTF-8 and comes back as itself;
        // Backspace takes it away again.
        await caller.type('dipolä');
        await caller.waitFor('[!]Bye? dipolä');
        await caller.press('Backspace');
        await caller.type('e');
        await caller.waitFor('[!]Bye? dipole');
        await caller.answer('', '1....1, [P]revious');
        await caller.answer('1', '[D]ownload, [P]revious, [N]ext, [Q]uit, [!]Bye?');
        await caller.compare('item');

        await caller.answer('q', '1....1, [P]revious');
        await caller.answer('q', 'Keyword to search for');
        await caller.answer('q', '1....4, [Q]uit?');
        await caller.answer('q', '[@]ANSI?');
        assert.ok(!(await caller.screen()).join('\n').includes('[A'), 'the cursor key showed');
        // No screen scrolled away: each began on a cleared screen.
        assert.equal(await caller.page.evaluate(() => window.zorvaTerminal.buffer.active.baseY), 0);
        // Colour off: the next main screen is written below, its prompt
        // without colour.
        await caller.answer('@');
        try {
            await caller.page.waitForFunction(() => {
                const buffer = window.zorvaTerminal.buffer.active;
                let last = null;
                for (let y = 0; y < window.zorvaTerminal.rows; ++y) {
                    const line = buffer.getLine(buffer.viewportY + y);
                    if (line.translateToString(true).includes('[@]ANSI?')) last = line;
                }
                if (!last || last.translateToString(true).trim().endsWith('@')) return false;
                for (let x = 0; x < last.length; ++x) if (!last.getCell(x).isFgDefault()) return false;
                return true;
            }, null, { timeout: 20000, polling: 20 });
        } finally {
            await caller.keep('colour-off');
        }
        await caller.answer('!', 'Goodbye');
        await caller.page.waitForFunction(() => document.getElementById('status').textContent.includes('ended'),
                                          null, { timeout: 20000 });
        caller.checkNothingFromElsewhere();
        assert.deepEqual(await at.finished(), [started, used, '-- Logged off']);
    });

    test('the whole screen in windows from a phone to a desktop', async () => {
        const at = await board('windows');
        const page = await browser.newPage();
        const caller = new Caller(at, page, 'the windows');
        // A phone opens the page at its size; a desktop window is made wider.
        const sizes = [[390, 844], [700, 600], [1280, 800]];
        await page.setViewportSize({ width: sizes[0][0], height: sizes[0][1] });
        await page.goto(`${at.origin}/`);
        await caller.waitFor('Press any key to continue...');
        const logo = await caller.screen();
        const fontSizes = [];
        for (const [width, height] of sizes) {
            await page.setViewportSize({ width, height });
            await page.waitForFunction((wanted) => window.innerWidth === wanted, width);
            // Fitted once the window's resize has been seen.
            await page.evaluate(() => new Promise((settle) => requestAnimationFrame(() => requestAnimationFrame(settle))));
            const shown = await page.evaluate(() => {
                const box = (element) => {
                    const r = element.getBoundingClientRect();
                    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
                };
                const rows = [...document.querySelectorAll('.xterm-rows > div')];
                return {
                    terminal: box(window.zorvaTerminal.element),
                    rows: rows.map(box),
                    fontSize: window.zorvaTerminal.options.fontSize,
                    page: document.documentElement.scrollWidth,
                };
            });
            await page.screenshot({ path: path.join(artefacts, `window-${width}.png`), fullPage: true });
            const where = `in a window ${width} pixels wide (kept as ${artefacts}/window-${width}.png)`;
            assert.ok(shown.terminal.left >= 0 && shown.terminal.right <= width,
                      `the terminal from ${shown.terminal.left} to ${shown.terminal.right} ${where}`);
            assert.ok(shown.page <= width, `the page ${shown.page} pixels wide ${where}`);
            assert.equal(shown.rows.length, 25, where);
            for (const row of shown.rows) assert.ok(row.left >= 0 && row.right <= width, where);
            assert.ok(shown.fontSize >= 7, `letters of ${shown.fontSize} pixels ${where}`);
            fontSizes.push(shown.fontSize);
        }
        // The desktop gets the full size; a smaller window, smaller letters.
        assert.equal(fontSizes[2], 16);
        assert.ok(fontSizes[0] < fontSizes[1] && fontSizes[1] < fontSizes[2], `font sizes ${fontSizes}`);
        assert.deepEqual(await caller.screen(), logo, 'the screen changed with the window');
        caller.checkNothingFromElsewhere();
        await page.close();
        assert.deepEqual(await at.finished(), [started, '-- Carrier dropped...']);
    });

    // Each protocol of the door's download question: the letter, the status
    // line while it runs, and the item.
    const downloads = [
        ['Xmodem', 'x', /by Xmodem/, items.small],
        ['True Ymodem', 'y', /by True Ymodem/, items.small],
        ['batch Ymodem', 'b', /by batch Ymodem/, items.small],
        ['Zmodem', 'z', /^Receiving ALLBYTES\.BIN/, items.small],
        ['batch Ymodem', 'b', /by batch Ymodem/, items.large],
        ['Zmodem', 'z', /^Receiving LARGE\.BIN/, items.large],
    ];
    for (const [protocol, letter, running, item] of downloads) {
        const size = `${Math.ceil(item.bytes.length / 1024)} KB`;
        test(`a ${protocol} download of ${size} arrives in the browser byte for byte, within seconds`, async () => {
            const name = `${letter}-${item.file}`;
            const at = await board(`download-${name}`);
            const caller = await Caller.arrive(at, `the ${protocol} download of ${item.file}`);
            await caller.press('Space');
            await caller.waitFor('[@]ANSI?');
            await openItem(caller, item.keyword);
            await caller.answer('d', '[Z]modem, [Q]uit?');
            await caller.page.evaluate(() => {
                window.zorvaStatuses = [];
                const status = document.getElementById('status');
                new MutationObserver(() => window.zorvaStatuses.push(status.textContent))
                    .observe(status, { childList: true, characterData: true, subtree: true });
            });
            // Within seconds: the door's 2-second pause, then the transfer.
            const download = caller.page.waitForEvent('download', { timeout: 20000 });
            await caller.answer(letter);
            const saved = await download;
            assert.equal(saved.suggestedFilename(), item.file);
            const kept = path.join(artefacts, name);
            await saved.saveAs(kept);
            assert.ok(fs.readFileSync(kept).equals(item.bytes),
                      `the file arrived as ${fs.statSync(kept).size} bytes, not the ${item.bytes.length} sent`);
            const statuses = await caller.page.evaluate(() => window.zorvaStatuses);
            assert.ok(statuses.some((text) => running.test(text)), `the status line said: ${statuses.slice(0, 5).join(' | ')}`);
            assert.equal(await caller.status(), `Received ${item.file} (${item.bytes.length} bytes).`);
            // The door has the line back; nothing of the file, nor the
            // sender's header, on the screen.
            await caller.waitFor('Press any key to continue...', 15000);
            const after = (await caller.keep(`download-${name}`)).join('\n');
            for (const trace of ['**', 'ABCDEFGHIJ', '0123456789']) {
                assert.ok(!after.includes(trace), `"${trace}" of the file on the screen:\n${after}`);
            }
            // The status line tells what is current: once the caller goes
            // on, the call.
            await caller.press('Space');
            await caller.waitFor('1....1, [P]revious');
            assert.equal(await caller.status(), 'Connected.');
            caller.checkNothingFromElsewhere();
            await caller.page.close();
            assert.deepEqual(await at.finished(),
                             [started, used, `- Download: DB\\RADIO\\${item.file}`, '-- Carrier dropped...']);
        });
    }

    test('a caller finds every line busy', async () => {
        const at = await board('busy', 1);
        const first = await Caller.arrive(at, 'the caller on the one line');
        const second = new Caller(at, await browser.newPage(), 'the caller with no line free');
        await second.page.goto(`${at.origin}/`);
        await second.page.waitForFunction(() => document.getElementById('status').textContent.includes('busy'),
                                          null, { timeout: 20000 });
        assert.deepEqual(at.doors().length, 1);
        await second.page.close();
        await first.page.close();
        assert.deepEqual(await at.finished(), [started, '-- Carrier dropped...']);
    });

    test('a tab closed ends the node with "Carrier dropped..."', async () => {
        const at = await board('tab-closed');
        const caller = await Caller.arrive(at, 'the tab closed');
        await caller.press('Space');
        await caller.waitFor('[@]ANSI?');
        assert.equal(at.doors().length, 1);
        await caller.page.close();
        assert.deepEqual(await at.finished(), [started, '-- Carrier dropped...']);
    });
});
