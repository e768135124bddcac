// A WebSocket client of its own, on a plain TCP socket, for callers no
// browser would be: text frames, a frame of any size, bytes that are no
// frame at all, and a client that stops reading. It speaks just enough of
// RFC 6455: the upgrade, masked frames out, unmasked frames in.
import crypto from 'node:crypto';
import net from 'node:net';

export const opcodes = { text: 1, binary: 2, close: 8 };

// One frame as a client sends it: FIN, the opcode, the masked payload.
export function frame(opcode, payload) {
    const body = Buffer.from(payload);
    const length = body.length;
    const head = length < 126 ? Buffer.from([0x80 | opcode, 0x80 | length])
        : length < 65536 ? Buffer.from([0x80 | opcode, 0x80 | 126, length >> 8, length & 0xff])
        : Buffer.concat([Buffer.from([0x80 | opcode, 0x80 | 127]), (() => {
            const size = Buffer.alloc(8);
            size.writeBigUInt64BE(BigInt(length));
            return size;
        })()]);
    const mask = crypto.randomBytes(4);
    for (let at = 0; at < length; ++at) body[at] ^= mask[at & 3];
    return Buffer.concat([head, mask, body]);
}

export class RawWebSocket {
    // Opens the connection and upgrades it, with the page's own origin.
    static open(port, origin = `http://127.0.0.1:${port}`) {
        return new Promise((resolve, reject) => {
            const socket = net.connect(port, '127.0.0.1');
            const client = new RawWebSocket(socket);
            const key = crypto.randomBytes(16).toString('base64');
            socket.once('error', reject);
            socket.once('connect', () => socket.write(
                `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
                `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\nOrigin: ${origin}\r\n\r\n`));
            client.upgraded = (status) => (status === 101 ? resolve(client) : reject(new Error(`HTTP ${status}`)));
        });
    }

    constructor(socket) {
        this.socket = socket;
        this.pending = Buffer.alloc(0);
        this.handshaken = false;
        this.text = '';         // the last payloads received, one character per byte
        this.onPayload = null;  // when set, called with each payload as it comes
        this.closed = false;
        this.ended = new Promise((settle) => socket.on('close', () => {
            this.closed = true;
            settle();
        }));
        socket.on('error', () => {});
        socket.on('data', (piece) => this.take(piece));
    }

    take(piece) {
        this.pending = Buffer.concat([this.pending, piece]);
        if (!this.handshaken) {
            const end = this.pending.indexOf('\r\n\r\n');
            if (end < 0) return;
            const status = Number(this.pending.subarray(0, end).toString('latin1').split(' ')[1]);
            this.pending = this.pending.subarray(end + 4);
            this.handshaken = true;
            this.upgraded(status);
        }
        for (;;) {
            if (this.pending.length < 2) return;
            let length = this.pending[1] & 0x7f;
            let at = 2;
            if (length === 126) {
                if (this.pending.length < 4) return;
                length = this.pending.readUInt16BE(2);
                at = 4;
            } else if (length === 127) {
                if (this.pending.length < 10) return;
                length = Number(this.pending.readBigUInt64BE(2));
                at = 10;
            }
            if (this.pending.length < at + length) return;
            const opcode = this.pending[0] & 0x0f;
            if (opcode === opcodes.text || opcode === opcodes.binary || opcode === 0) {
                const payload = this.pending.subarray(at, at + length);
                if (this.onPayload) this.onPayload(payload);
                this.text = (this.text + payload.toString('latin1')).slice(-100000);
            }
            this.pending = this.pending.subarray(at + length);
        }
    }

    send(opcode, payload) {
        return this.write(frame(opcode, payload));
    }

    // Bytes as they are, frame or not; resolves once the socket took them.
    write(bytes) {
        return new Promise((resolve) => this.socket.write(bytes, () => resolve()));
    }

    // Reads nothing more: the server's writes fill the socket's buffers.
    stopReading() {
        this.socket.pause();
    }

    async waitFor(text, bound = 20000) {
        const until = Date.now() + bound;
        while (!this.text.includes(text)) {
            if (this.closed || Date.now() > until) {
                throw new Error(`"${text}" never came; what came last:\n${this.text.slice(-2000)}`);
            }
            await new Promise((settle) => setTimeout(settle, 20));
        }
    }

    close() {
        this.socket.destroy();
    }
}
