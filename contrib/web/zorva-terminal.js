// The ZORVA web terminal: an 80x25 xterm.js terminal on a WebSocket to
// websocketd, which runs one door for every connection in binary mode, so
// that every message is a piece of the door's byte stream, both ways.
//
// The door speaks UTF-8 to this page (CHARSET:UTF-8): its bytes are written
// to the terminal as bytes, which xterm.js decodes, also where a character
// is cut across two messages. What the caller types goes out as the UTF-8
// that xterm.js gives for each key: Backspace is DEL, Enter is CR, the
// cursor keys are ESC [ A to ESC [ D; the door turns them into its own keys.
//
// Downloads: every byte from the door passes a Zmodem sentry (zmodem.js).
// When the door's transfer program starts a Zmodem send, the sentry takes
// the bytes, the file is received in the page and handed to the browser's
// own download; keys typed meanwhile are not sent. Then the terminal goes on.
(function () {
    'use strict';

    // The sixteen colours of a PC's text screen, which the door's ANSI
    // colours were made for.
    const pcColours = {
        foreground: '#aaaaaa',
        background: '#000000',
        cursor: '#aaaaaa',
        black: '#000000',
        red: '#aa0000',
        green: '#00aa00',
        yellow: '#aa5500',
        blue: '#0000aa',
        magenta: '#aa00aa',
        cyan: '#00aaaa',
        white: '#aaaaaa',
        brightBlack: '#555555',
        brightRed: '#ff5555',
        brightGreen: '#55ff55',
        brightYellow: '#ffff55',
        brightBlue: '#5555ff',
        brightMagenta: '#ff55ff',
        brightCyan: '#55ffff',
        brightWhite: '#ffffff',
    };

    const status = document.getElementById('status');
    const terminal = new Terminal({
        cols: 80,
        rows: 25,
        scrollback: 500,
        convertEol: false,
        cursorBlink: true,
        fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
        fontSize: 16,
        lineHeight: 1.0,
        theme: pcColours,
    });
    terminal.open(document.getElementById('terminal'));
    // For the sysop's own checks (and the tests): the terminal and its screen.
    window.zorvaTerminal = terminal;

    const encoder = new TextEncoder();
    let transfer = null;  // the Zmodem session while a download runs
    let ended = false;

    // The door's WebSocket is the page's own address: websocketd runs the
    // door for an upgrade on any path, and a proxy in front of it passes
    // the page's path on.
    const address = new URL(window.location.href);
    address.protocol = address.protocol === 'https:' ? 'wss:' : 'ws:';
    address.hash = '';
    const socket = new WebSocket(address.href);
    socket.binaryType = 'arraybuffer';

    function send(bytes) {
        if (socket.readyState === WebSocket.OPEN) socket.send(bytes);
    }

    function say(text) {
        status.textContent = text;
    }

    function kilobytes(bytes) {
        return Math.ceil(bytes / 1024) + ' KB';
    }

    // A download: every file offered is received whole and saved through
    // the browser's own download.
    function receive(session) {
        transfer = session;
        session.on('offer', (offer) => {
            const details = offer.get_details();
            const total = details.size ? ' of ' + kilobytes(details.size) : '';
            let received = 0;
            say('Receiving ' + details.name + '...');
            offer.on('input', (payload) => {
                received += payload.length;
                say('Receiving ' + details.name + ': ' + kilobytes(received) + total);
            });
            offer.accept().then((payloads) => {
                Zmodem.Browser.save_to_disk(payloads, details.name);
                say('Received ' + details.name + ' (' + received + ' bytes).');
            }, (failure) => say('The download of ' + details.name + ' failed: ' + failure));
        });
        session.on('session_end', () => {
            transfer = null;
            terminal.focus();
        });
        session.start();
    }

    // The sender's first header ("rz", CR, then "**", ZDLE, "B"...) comes to
    // the terminal with the bytes before it once the download has begun;
    // the terminal shows those before it and blanks the line of the header.
    const headerStart = [42, 42, 24, 66];
    let headerToHide = false;

    function showOnTerminal(octets) {
        if (headerToHide) {
            headerToHide = false;
            for (let at = 0; at + headerStart.length <= octets.length; ++at) {
                if (headerStart.every((octet, n) => octets[at + n] === octet)) {
                    terminal.write(new Uint8Array(octets.slice(0, at)));
                    terminal.write('\r\x1b[K');
                    return;
                }
            }
        }
        terminal.write(new Uint8Array(octets));
    }

    const sentry = new Zmodem.Sentry({
        to_terminal: showOnTerminal,
        sender: (octets) => send(new Uint8Array(octets)),
        on_detect: (detection) => {
            // The door only ever sends; a page that would send a file to it
            // has nothing to offer.
            if (detection.get_session_role() !== 'receive') {
                detection.deny();
                return;
            }
            headerToHide = true;
            receive(detection.confirm());
        },
        on_retract: () => {},
    });

    let opened = false;
    socket.addEventListener('open', () => {
        opened = true;
        say('Connected.');
        terminal.focus();
    });
    socket.addEventListener('message', (event) => {
        try {
            sentry.consume(event.data);
        } catch (failure) {
            // A broken transfer: the door's transfer program gives up on
            // its own and the door goes on.
            transfer = null;
            say('The download failed: ' + failure);
        }
    });
    socket.addEventListener('close', () => {
        ended = true;
        transfer = null;
        terminal.options.cursorBlink = false;
        // A board with every line busy (websocketd's --maxforks) refuses
        // the connection before it opens.
        say(opened ? 'The call has ended. Reload the page to call again.'
                   : 'The board did not answer: every line may be busy. Try again later.');
    });

    terminal.onData((keys) => {
        if (!ended && !transfer) send(encoder.encode(keys));
    });
})();
