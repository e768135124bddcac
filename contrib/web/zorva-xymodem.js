// Receiving Xmodem, Xmodem-1K and batch Ymodem in the ZORVA web terminal.
//
// The door announces a download on the screen before its transfer program
// starts ("Xmodem Download: GUIDES\DIPOLE.TXT, 5916 bytes", then an empty
// line), and only then does the sender wait, silent, for the receiver to
// ask. `findAnnouncement` reads that line off what the door sends; a
// `Receiver` then asks with "C" (CRC-16 blocks) until the first block comes,
// checks every block, answers ACK or NAK, and hands the file over at the end.
//
// - Xmodem (the door's X) and True Ymodem (its Y, Xmodem with 1K blocks):
//   blocks 1, 2, ... of 128 (SOH) or 1024 (STX) bytes, then EOT. The last
//   block is padded with Ctrl-Z; the announced size cuts the padding off.
// - Ymodem (the door's B, batch): block 0 first, with the file's name and
//   size, then the data blocks and EOT, then an empty block 0 that ends the
//   batch.
//
// Bounded on every side: a file is never held longer than its size (the
// header's, else the announced one) and 1 MiB more, room for a file that
// grew since the door looked; every wait has a timeout, and a sender that
// stops answering is given up on after a few tries. CAN CAN from the sender ends the transfer; `cancel` ends it from
// this end. Bytes that are not a block before the first block has come mean
// the door has gone on without a transfer: they are given back for the
// screen (`leftover`).
(function (root, define) {
    'use strict';
    if (typeof module === 'object' && module.exports) module.exports = define();
    else root.ZorvaXYModem = define();
})(typeof self !== 'undefined' ? self : this, function () {
    'use strict';

    const SOH = 0x01;
    const STX = 0x02;
    const EOT = 0x04;
    const ACK = 0x06;
    const NAK = 0x15;
    const CAN = 0x18;
    const SUB = 0x1a;
    const ASK_CRC = 0x43;  // "C"

    // The protocols by the names the door announces them with.
    const protocols = {
        'Xmodem': { batch: false },
        'True Ymodem': { batch: false },
        'Ymodem': { batch: true },
    };

    // The announcement at the end of `text` (the door's recent output, one
    // character per byte): the protocol, the item's file name as the door
    // shows it, and its size; or null. Only a line that is the last thing
    // the door sent counts, with the empty line after it.
    const announcement = /(?:^|[\r\n])(Xmodem|True Ymodem|Ymodem) [^\r\n]*?: ([^\r\n]+), +(\d+) bytes\r\n\r\n$/;

    function findAnnouncement(text) {
        const found = announcement.exec(text);
        if (!found) return null;
        return { protocol: found[1], file: found[2], size: Number(found[3]) };
    }

    // The last part of a DOS or Unix path: the name to save a file under.
    function baseName(path) {
        const parts = String(path).split(/[\\/]/);
        return parts[parts.length - 1] || 'download';
    }

    // CRC-16/XMODEM (polynomial 0x1021, initial 0).
    const crcTable = new Uint16Array(256);
    for (let n = 0; n < 256; ++n) {
        let crc = n << 8;
        for (let bit = 0; bit < 8; ++bit) crc = crc & 0x8000 ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
        crcTable[n] = crc;
    }

    function crc16(bytes, from, to) {
        let crc = 0;
        for (let at = from; at < to; ++at) crc = ((crc << 8) & 0xffff) ^ crcTable[((crc >> 8) ^ bytes[at]) & 0xff];
        return crc;
    }

    // How much longer than its size a file may come.
    const slack = 1 << 20;

    const defaults = {
        firstAsk: 2000,     // the door waits 2 s after its announcement before the sender starts
        askInterval: 1000,  // then "C" once a second until the first block comes
        asks: 10,           // and after this many, the transfer is given up
        blockTimeout: 5000, // a block (or the next one) not complete in this time is asked for again
        retries: 5,         // a block asked for this often in a row ends the transfer
    };

    // One download. `options`: protocol (as announced), file and size (the
    // announcement's), send(Uint8Array) to the sender, progress(received,
    // total), end(outcome), and the waits of `defaults` to change them.
    // The outcome: { ok, files: [{ name, data: [Uint8Array...], size }],
    // reason, leftover: Uint8Array }.
    class Receiver {
        constructor(options) {
            this.options = { ...defaults, ...options };
            this.batch = protocols[options.protocol]?.batch ?? false;
            this.pending = new Uint8Array(0);
            this.files = [];
            this.file = null;     // the file being received
            this.expected = 1;    // the number of the next data block (mod 256)
            this.header = this.batch;  // waiting for a block 0
            this.seenBlock = false;
            this.asked = 0;
            this.retries = 0;
            this.timer = null;
            this.ended = false;
        }

        start() {
            if (!this.batch) this.beginFile(baseName(this.options.file), this.options.size);
            this.wait(this.options.firstAsk, () => this.ask());
        }

        // The next bytes from the door.
        consume(bytes) {
            if (this.ended) return;
            const joined = new Uint8Array(this.pending.length + bytes.length);
            joined.set(this.pending);
            joined.set(bytes, this.pending.length);
            this.pending = joined;
            this.parse();
        }

        // Ends the transfer from this end (the caller's Ctrl-X).
        cancel(reason) {
            if (this.ended) return;
            this.send([CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN]);
            this.finish(false, reason);
        }

        // --- the bytes -------------------------------------------------------

        parse() {
            while (!this.ended && this.pending.length > 0) {
                const first = this.pending[0];
                if (first === SOH || first === STX) {
                    const length = first === SOH ? 128 : 1024;
                    if (this.pending.length < length + 5) {
                        this.seenBlock = true;
                        this.waitForBlock();
                        return;
                    }
                    const block = this.pending.subarray(0, length + 5);
                    this.pending = this.pending.slice(length + 5);
                    this.takeBlock(block, length);
                } else if (first === EOT && (this.seenBlock || (!this.batch && this.asked > 0))) {
                    // (EOT at once: an empty file.)
                    this.seenBlock = true;
                    this.pending = this.pending.slice(1);
                    this.takeEnd();
                } else if (first === CAN && this.seenBlock) {
                    if (this.pending.length < 2) return;
                    if (this.pending[1] === CAN) {
                        this.finish(false, 'the sender stopped the transfer');
                        return;
                    }
                    this.pending = this.pending.slice(1);
                } else if (!this.seenBlock) {
                    // No block has come: the door has gone on without a
                    // transfer, and this is its screen.
                    this.finish(false, 'the transfer did not start');
                    return;
                } else {
                    // Between blocks: the rest of a block already asked for again.
                    this.pending = this.pending.slice(1);
                }
            }
        }

        takeBlock(block, length) {
            this.seenBlock = true;
            const number = block[1];
            if (((number + block[2]) & 0xff) !== 0xff ||
                crc16(block, 3, 3 + length) !== ((block[3 + length] << 8) | block[4 + length])) {
                this.retry();
                return;
            }
            const data = block.subarray(3, 3 + length);
            if (this.header) {
                if (number !== 0) {
                    this.retry();
                    return;
                }
                this.takeHeader(data);
                return;
            }
            if (number === ((this.expected - 1) & 0xff)) {
                // The block before again: its ACK was late. Taken once.
                this.answer(ACK);
                return;
            }
            if (number !== this.expected) {
                this.cancel('the blocks came out of order');
                return;
            }
            const file = this.file;
            if (file.received + length > file.limit) {
                this.cancel('the sender sent more than the file holds');
                return;
            }
            file.data.push(data.slice());
            file.received += length;
            this.expected = (this.expected + 1) & 0xff;
            this.retries = 0;
            this.options.progress?.(file.received, file.size);
            this.answer(ACK);
        }

        // Block 0: the name, a NUL, the size in decimal and more after a
        // blank; an empty name ends the batch.
        takeHeader(data) {
            this.retries = 0;
            if (data[0] === 0) {
                this.answer(ACK, false);
                this.finish(true);
                return;
            }
            let end = data.indexOf(0);
            if (end < 0) end = data.length;
            const name = new TextDecoder('utf-8').decode(data.subarray(0, end));
            const details = new TextDecoder('latin1').decode(data.subarray(end + 1)).replace(/\0[\s\S]*$/, '');
            const size = /^\d+/.test(details) ? Number(details.match(/^\d+/)[0]) : this.options.size;
            this.beginFile(baseName(name), size);
            this.header = false;
            this.expected = 1;
            this.asked = 0;
            this.answer(ACK, false);
            // The sender waits for a "C" before its first data block.
            this.ask();
        }

        takeEnd() {
            this.answer(ACK, false);
            this.files.push(this.file);
            this.file = null;
            if (!this.batch) {
                this.finish(true);
                return;
            }
            // Then the next file's block 0, or the empty one.
            this.header = true;
            this.asked = 0;
            this.ask();
        }

        // A file of `size` bytes, when known; it may come a little longer
        // (a file that grew since the door looked), never without end.
        beginFile(name, size) {
            const known = Number.isFinite(size) && size >= 0;
            const expected = known ? size : Number(this.options.size) || 0;
            this.file = { name, size: known ? size : null, received: 0, data: [], limit: expected + slack };
        }

        // --- what goes to the sender, and the waits ---------------------------

        send(bytes) {
            this.options.send(new Uint8Array(bytes));
        }

        answer(byte, waitForNext = true) {
            this.send([byte]);
            if (waitForNext) this.waitForBlock();
        }

        // "C": the first block (or a block 0) is wanted.
        ask() {
            if (this.ended) return;
            if (this.asked >= this.options.asks) {
                this.cancel(this.seenBlock ? 'the sender stopped answering' : 'the transfer did not start');
                return;
            }
            ++this.asked;
            this.send([ASK_CRC]);
            this.wait(this.options.askInterval, () => this.ask());
        }

        // A block was broken, or did not come whole: asked for again, the
        // rest of what came is dropped.
        retry() {
            this.pending = new Uint8Array(0);
            if (++this.retries > this.options.retries) {
                this.cancel('too many broken blocks');
                return;
            }
            this.answer(NAK);
        }

        waitForBlock() {
            this.wait(this.options.blockTimeout, () => this.retry());
        }

        wait(milliseconds, then) {
            clearTimeout(this.timer);
            this.timer = setTimeout(then, milliseconds);
        }

        finish(ok, reason) {
            if (this.ended) return;
            this.ended = true;
            clearTimeout(this.timer);
            const files = this.files.map((file) => ({ name: file.name, data: trimmed(file, this.batch), size: file.size }));
            const leftover = this.pending;
            this.pending = new Uint8Array(0);
            this.options.end?.({ ok: ok && files.length > 0, files, reason: ok ? null : reason, leftover });
        }
    }

    // The blocks of a file without the padding of its last block past its
    // size. Ymodem's block 0 tells the size; the door's announcement told
    // it for Xmodem, whose padding is Ctrl-Z, so only Ctrl-Z is cut there
    // (a file that grew since the announcement keeps its new end). Blocks
    // that fall short of the size are kept as they came.
    function trimmed(file, sizeFromHeader) {
        if (file.size === null || file.received <= file.size || file.data.length === 0) return file.data;
        const excess = file.received - file.size;
        const blocks = file.data.slice();
        const last = blocks[blocks.length - 1];
        if (excess >= last.length) return blocks;
        const padding = last.subarray(last.length - excess);
        if (!sizeFromHeader && !padding.every((byte) => byte === SUB)) return blocks;
        blocks[blocks.length - 1] = last.subarray(0, last.length - excess);
        return blocks;
    }

    return { Receiver, findAnnouncement, baseName, crc16 };
});
