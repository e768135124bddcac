// WebSocket clients that no browser would be, at the README's websocketd
// recipe: text frames, one huge frame, bytes that are no frame, and a
// client that stops reading. Each gets the course any line gives such a
// caller, and no node outlives its deadlines: the board's idle time is
// 3 seconds here (TIMEOUT 3), and the door's end pause 3 more.
//
// Usage: node websocket_clients_test.mjs --binary ZORVA --build DIR --source DIR --web DIR
// Exit status 0 when every check passed, 1 when one failed, 77 when the
// test cannot run here (it says which package to install).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Board, commandLine, eventually, inPath } from './board.mjs';
import { RawWebSocket, opcodes } from './raw_websocket.mjs';

const options = commandLine();

if (!inPath('websocketd')) {
    console.log('SKIPPED: install websocketd (apt-get install websocketd) for the WebSocket clients test');
    process.exit(77);
}
if (!fs.existsSync(path.join(options.web, 'index.html'))) {
    console.log(`SKIPPED: the web terminal page is not built in ${options.web}: run \`npm ci\` in the source tree and build again`);
    process.exit(77);
}
const { test, describe, after } = await import('node:test');
const assert = (await import('node:assert/strict')).default;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zorva-websocket-'));
const idleSeconds = 3;
const endPause = 3;
// What the course may take beyond the deadline: the door's own end pause,
// and a little for a machine under load.
const bound = (seconds) => (seconds + endPause + 7) * 1000;

const started = '-- Zorva started on PORT:1';
const dropped = '-- Carrier dropped...';
const sleep = '-- No key was pressed for too long; the session has ended.';

// The sample installation with a short idle time; `logoLines` lines of
// logo make one longer than the connection's buffers hold.
const boards = [];
async function board(name, logoLines = 0) {
    const made = new Board(path.join(scratch, name), options);
    const configuration = path.join(made.home, 'ZORVA.CFG');
    const text = fs.readFileSync(configuration, 'latin1');
    assert.match(text, /^TIMEOUT \d+\r?$/m);
    fs.writeFileSync(configuration, text.replace(/^TIMEOUT \d+/m, `TIMEOUT ${idleSeconds}`));
    if (logoLines > 0) {
        const lines = ['=== a long logo ==='];
        for (let n = 1; n <= logoLines; ++n) lines.push(`Line ${n} ${'.'.repeat(70)}`);
        lines.push('=== the end of the logo ===');
        fs.writeFileSync(path.join(made.home, 'LOGO.TXT'), lines.join('\r\n') + '\r\n');
    }
    boards.push(made);
    await made.serve();
    made.port = Number(new URL(made.origin).port);
    return made;
}

// Waits for the board's one door to end, at most `seconds` after now.
async function doorEnds(at, seconds) {
    await eventually(() => at.doors().length === 0, 'the door ending', bound(seconds));
    return at.logEvents();
}

describe('hostile WebSocket clients', { concurrency: true }, () => {
    after(() => {
        for (const made of boards) made.stop();
        fs.rmSync(scratch, { recursive: true, force: true });
    });

    test('text frames are keys, each a line (websocketd adds a line end)', async () => {
        const at = await board('text');
        const client = await RawWebSocket.open(at.port);
        await client.waitFor('Press any key to continue...');
        await client.send(opcodes.text, ' ');
        await client.waitFor('[@]ANSI?');
        await client.send(opcodes.text, '+');
        await client.waitFor('1....4, [Q]uit?');
        client.close();
        assert.deepEqual(await doorEnds(at, 0), [started, dropped]);
    });

    test('one frame of 16 MiB without a line end: the idle time ends the node', async () => {
        const at = await board('huge');
        const client = await RawWebSocket.open(at.port);
        await client.waitFor('Press any key to continue...');
        await client.send(opcodes.binary, ' ');
        await client.waitFor('[@]ANSI?');
        await client.send(opcodes.binary, Buffer.alloc(16 << 20, 'a'));
        assert.deepEqual(await doorEnds(at, idleSeconds), [started, sleep]);
        await client.ended;
    });

    test('bytes that are no frame: the connection is dropped and so is the carrier', async () => {
        const at = await board('garbage');
        const client = await RawWebSocket.open(at.port);
        await client.waitFor('Press any key to continue...');
        // An unmasked frame of a reserved opcode, then noise.
        await client.write(Buffer.from([0x83, 0x05, 1, 2, 3, 4, 5, 0xff, 0x00, 0xee]));
        assert.deepEqual(await doorEnds(at, 0), [started, dropped]);
        await client.ended;
    });

    test('a client that stops reading in a logo longer than the buffers: the idle time ends the node', async () => {
        const lines = 200000;
        const at = await board('stops-reading', lines);
        const client = await RawWebSocket.open(at.port);
        client.stopReading();
        await eventually(() => at.doors().length === 1, 'the door starting');
        assert.deepEqual(await doorEnds(at, idleSeconds), [started, sleep]);
        // What the door could not send then was dropped: the logo never
        // came whole.
        client.socket.resume();
        await client.ended;
        assert.ok(!client.text.includes('=== the end of the logo ==='), 'the whole logo came');
    });
});
