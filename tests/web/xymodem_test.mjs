// The web terminal's Xmodem and Ymodem receiver (contrib/web/zorva-xymodem.js)
// under Node.js: against lrzsz's own senders, sx, sx -k and sb -k, as the
// door's bridge runs them, on pipes; and against a scripted sender for what
// lrzsz never does (broken and repeated blocks, a cancel, a sender that
// never starts, a door that goes on without a transfer).
//
// Usage: node xymodem_test.mjs [--source DIR]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

import { commandLine, inPath } from './board.mjs';

const source = path.resolve(commandLine().source || path.join(path.dirname(fileURLToPath(import.meta.url)), '../..'));
const require = createRequire(import.meta.url);
const { Receiver, findAnnouncement, baseName, crc16 } = require(path.join(source, 'contrib/web/zorva-xymodem.js'));

const SOH = 0x01;
const STX = 0x02;
const EOT = 0x04;
const ACK = 0x06;
const NAK = 0x15;
const CAN = 0x18;

// Short waits, so that the tests of the timeouts take milliseconds.
const quick = { firstAsk: 10, askInterval: 30, asks: 4, blockTimeout: 100, retries: 3 };

const joined = (blocks) => Buffer.concat(blocks.map((block) => Buffer.from(block)));

// A receiver for `protocol` whose answers are collected; `outcome` settles at its end.
function receiver(protocol, file, size, more = {}) {
    const sent = [];
    let resolve;
    const outcome = new Promise((settle) => { resolve = settle; });
    const made = new Receiver({
        protocol, file, size, ...quick, ...more,
        send: (bytes) => {
            sent.push(...bytes);
            more.send?.(bytes);
        },
        end: resolve,
    });
    return { receiver: made, sent, outcome };
}

// --- against lrzsz ----------------------------------------------------------------

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zorva-xymodem-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

// Every byte value (the protocol's own among them) and random bytes, ending
// in Ctrl-Z as a real text of DOS may.
function contents(size) {
    const bytes = Buffer.alloc(size);
    for (let at = 0; at < size; ++at) bytes[at] = (at * 7 + (at >> 8)) & 0xff;
    if (size > 0) bytes[size - 1] = 0x1a;
    return bytes;
}

function sendWithLrzsz(program, flags, bytes, name) {
    const file = path.join(scratch, name);
    fs.writeFileSync(file, bytes);
    const sender = spawn(program, [...flags, '--', file], { stdio: ['pipe', 'pipe', 'ignore'] });
    const protocol = program.endsWith('sb') ? 'Ymodem' : flags.includes('-k') ? 'True Ymodem' : 'Xmodem';
    const run = receiver(protocol, `DB\\RADIO\\${name}`, bytes.length, {
        firstAsk: 50, askInterval: 500, blockTimeout: 2000,
        send: (answer) => sender.stdin.write(answer),
    });
    sender.stdout.on('data', (piece) => run.receiver.consume(piece));
    const exited = new Promise((settle) => sender.on('exit', (code) => settle(code)));
    run.receiver.start();
    return { ...run, exited, sender };
}

const sx = inPath('sx');
const sb = inPath('sb');

describe("lrzsz's senders to the receiver, byte for byte", { skip: !sx || !sb ? 'install lrzsz (apt-get install lrzsz)' : false }, () => {
    const cases = [
        ['Xmodem, 128-byte blocks', 'sx', [], 5000],
        ['Xmodem, an exact number of blocks', 'sx', [], 1280],
        ['Xmodem, an empty file', 'sx', [], 0],
        ['True Ymodem (Xmodem-1K)', 'sx', ['-k'], 5000],
        ['True Ymodem, an exact number of 1K blocks', 'sx', ['-k'], 3072],
        ['batch Ymodem, 1K blocks', 'sb', ['-k'], 70000],
        ['batch Ymodem, a short last block', 'sb', ['-k'], 1030],
    ];
    for (const [what, program, flags, size] of cases) {
        test(what, async () => {
            const bytes = contents(size);
            const name = `ITEM${size}.BIN`;
            const run = sendWithLrzsz(program === 'sx' ? sx : sb, flags, bytes, name);
            const outcome = await run.outcome;
            assert.equal(await run.exited, 0, `${program} ended with an error`);
            assert.equal(outcome.ok, true, outcome.reason);
            assert.equal(outcome.files.length, 1);
            assert.equal(outcome.files[0].name, name);
            assert.ok(joined(outcome.files[0].data).equals(bytes),
                      `${joined(outcome.files[0].data).length} bytes arrived, not the ${size} sent`);
            assert.equal(outcome.leftover.length, 0);
        });
    }

    test('a cancel from this end ends the sender at once', async () => {
        const run = sendWithLrzsz(sx, ['-k'], contents(200000), 'LONG.BIN');
        const started = Date.now();
        // After the first block, as a caller's Ctrl-X would.
        run.sender.stdout.once('data', () => run.receiver.cancel('stopped by the caller'));
        const outcome = await run.outcome;
        assert.equal(outcome.ok, false);
        assert.equal(outcome.reason, 'stopped by the caller');
        assert.notEqual(await run.exited, 0);
        assert.ok(Date.now() - started < 5000, 'sx took its time to stop');
    });
});

// --- against a scripted sender ------------------------------------------------------

function block(number, data, length = data.length <= 128 ? 128 : 1024) {
    const payload = Buffer.alloc(length, 0x1a);
    Buffer.from(data).copy(payload);
    const crc = crc16(payload, 0, length);
    return Buffer.concat([Buffer.from([length === 128 ? SOH : STX, number & 0xff, 0xff - (number & 0xff)]), payload,
                          Buffer.from([crc >> 8, crc & 0xff])]);
}

function headerBlock(name, size) {
    return block(0, Buffer.concat([Buffer.from(name), Buffer.from([0]), Buffer.from(`${size} 14000000000 100644`)]));
}

const later = (milliseconds) => new Promise((settle) => setTimeout(settle, milliseconds));

describe('the receiver and what lrzsz never sends', () => {
    test('a broken block is asked for again, a repeated one taken once', async () => {
        const run = receiver('Xmodem', 'GUIDES\\DIPOLE.TXT', 200);
        run.receiver.start();
        await later(20);
        assert.deepEqual(run.sent, [0x43]);
        const first = block(1, Buffer.alloc(128, 0x41));
        const broken = Buffer.from(first);
        broken[50] ^= 0xff;
        run.receiver.consume(broken);
        assert.equal(run.sent.at(-1), NAK);
        // A block in two pieces, then again (its ACK was late).
        run.receiver.consume(first.subarray(0, 60));
        run.receiver.consume(first.subarray(60));
        assert.equal(run.sent.at(-1), ACK);
        run.receiver.consume(first);
        assert.equal(run.sent.at(-1), ACK);
        run.receiver.consume(Buffer.concat([block(2, Buffer.alloc(72, 0x42)), Buffer.from([EOT])]));
        const outcome = await run.outcome;
        assert.equal(outcome.ok, true);
        assert.equal(outcome.files[0].name, 'DIPOLE.TXT');
        assert.ok(joined(outcome.files[0].data).equals(Buffer.concat([Buffer.alloc(128, 0x41), Buffer.alloc(72, 0x42)])));
        assert.deepEqual(run.sent.filter((byte) => byte === ACK).length, 4);
    });

    test('a block out of order, or more than the file holds, cancels', async () => {
        for (const [what, blocks, size] of [
            ['out of order', [block(1, 'a'), block(3, 'c')], 1000],
            ['too long', Array.from({ length: 12 }, (_, n) => block(n + 1, Buffer.alloc(1024), 1024)), 0],
        ]) {
            const run = receiver('True Ymodem', 'X.BIN', size, { send: () => {} });
            run.receiver.start();
            for (const piece of blocks) run.receiver.consume(piece);
            const outcome = await run.outcome;
            assert.equal(outcome.ok, false, what);
            assert.deepEqual(run.sent.slice(-8), Array(8).fill(CAN), what);
        }
    });

    test('the sender cancels with CAN CAN', async () => {
        const run = receiver('Ymodem', 'X.BIN', 10);
        run.receiver.start();
        run.receiver.consume(headerBlock('X.BIN', 10));
        run.receiver.consume(Buffer.from([CAN, CAN, CAN]));
        const outcome = await run.outcome;
        assert.equal(outcome.ok, false);
        assert.equal(outcome.reason, 'the sender stopped the transfer');
    });

    test('a door that goes on without a transfer gets its screen back', async () => {
        const run = receiver('Xmodem', 'X.BIN', 10);
        run.receiver.start();
        const screen = Buffer.from('\r\n\r\nPress any key to continue...');
        run.receiver.consume(screen);
        const outcome = await run.outcome;
        assert.equal(outcome.ok, false);
        assert.equal(outcome.reason, 'the transfer did not start');
        assert.ok(Buffer.from(outcome.leftover).equals(screen));
    });

    test('a sender that never starts, or stops answering, is given up on', async () => {
        const silent = receiver('Xmodem', 'X.BIN', 10);
        silent.receiver.start();
        const outcome = await silent.outcome;
        assert.equal(outcome.reason, 'the transfer did not start');
        assert.deepEqual(silent.sent, [...Array(quick.asks).fill(0x43), ...Array(8).fill(CAN)]);

        const stopped = receiver('Xmodem', 'X.BIN', 1000);
        stopped.receiver.start();
        stopped.receiver.consume(block(1, 'a'));
        const after = await stopped.outcome;
        assert.equal(after.reason, 'too many broken blocks');
        assert.equal(stopped.sent.filter((byte) => byte === NAK).length, quick.retries);
    });

    test('a batch: the name and size of block 0, the padding cut, the empty block 0 ends it', async () => {
        const run = receiver('Ymodem', 'GUIDES\\DIPOLE.TXT', 5);
        run.receiver.start();
        run.receiver.consume(headerBlock('dir/Brötchen.txt', 130));
        assert.deepEqual(run.sent.slice(-2), [ACK, 0x43]);
        run.receiver.consume(block(1, Buffer.alloc(128, 0x31)));
        run.receiver.consume(block(2, Buffer.from([0x32, 0x33, 0x1a, 0x1a])));
        run.receiver.consume(Buffer.from([EOT]));
        assert.deepEqual(run.sent.slice(-2), [ACK, 0x43]);
        run.receiver.consume(block(0, Buffer.alloc(128)));
        const outcome = await run.outcome;
        assert.equal(outcome.ok, true);
        assert.equal(outcome.files[0].name, 'Brötchen.txt');
        assert.ok(joined(outcome.files[0].data).equals(Buffer.concat([Buffer.alloc(128, 0x31), Buffer.from('23')])));
    });
});

test('the door\'s announcement of a download, and nothing else', () => {
    const cases = [
        ['Xmodem Download: GUIDES\\DIPOLE.TXT, 5916 bytes\r\n\r\n',
         { protocol: 'Xmodem', file: 'GUIDES\\DIPOLE.TXT', size: 5916 }],
        ['\r    \rTrue Ymodem Herunterladen: A, B.TXT, 12 bytes\r\n\r\n',
         { protocol: 'True Ymodem', file: 'A, B.TXT', size: 12 }],
        ['x\r\nYmodem Download: ALLBYTES.BIN, 0 bytes\r\n\r\n', { protocol: 'Ymodem', file: 'ALLBYTES.BIN', size: 0 }],
        ['Zmodem Download: A.TXT, 5 bytes\r\n\r\n', null],
        ['Xmodem Download: A.TXT, 5 bytes\r\n\r\nPress any key', null],
        ['An item line: Xmodem Download: A.TXT, 5 bytes\r\n\r\n', null],
        ['Xmodem Download: A.TXT, 5 bytes\r\n', null],
    ];
    for (const [text, expected] of cases) assert.deepEqual(findAnnouncement(text), expected, JSON.stringify(text));
    assert.equal(baseName('DB\\RADIO/GUIDES\\DIPOLE.TXT'), 'DIPOLE.TXT');
});
