// The ZORVA web terminal: an 80x25 xterm.js terminal on a WebSocket to
// websocketd, which runs one door for every connection in binary mode, so
// that every message is a piece of the door's byte stream, both ways.
//
// The door speaks UTF-8 and ANSI to this page (CHARSET:UTF-8 /ANSI): its
// bytes are written to the terminal as bytes, which xterm.js decodes, also
// where a character is cut across two messages. What the caller types goes
// out as the UTF-8 that xterm.js gives for each key: Backspace is DEL, Enter
// is CR, the cursor keys are ESC [ A to ESC [ D; the door turns them into
// its own keys.
//
// The terminal keeps its 80 columns and 25 rows in any window: its font
// is made as large as the window's width allows, up to its full size, so
// that a phone shows the whole screen; the page scrolls when even the
// smallest font is too wide, and never cuts off the left edge.
//
// Downloads: every byte from the door passes a Zmodem sentry (zmodem.js).
// When the door's transfer program starts a Zmodem send, the sentry takes
// the bytes, the file is received in the page and handed to the browser's
// own download. For Xmodem, True Ymodem (Xmodem-1K) and batch Ymodem the
// door's announcement of the download ("Xmodem Download: FILE, N bytes")
// is the sign: the page's own receiver (zorva-xymodem.js) asks the sender
// for the file. Keys typed meanwhile are not sent; Ctrl-X stops an Xmodem
// or Ymodem download. Then the terminal goes on.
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

    // The terminal's font size in a window wide enough for it, and the
    // smallest it is made to fit a narrow one (80 columns of 7 pixels fit a
    // phone of 360; smaller letters lose their underscores).
    const fullFontSize = 16;
    const smallestFontSize = 7;

    const status = document.getElementById('status');
    const place = document.getElementById('terminal');
    const terminal = new Terminal({
        cols: 80,
        rows: 25,
        scrollback: 500,
        convertEol: false,
        cursorBlink: true,
        fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
        fontSize: fullFontSize,
        // A little more than the letters' own height: at 1.0 the rows of
        // many sizes cut off the underscore at the foot of a cell.
        lineHeight: 1.1,
        theme: pcColours,
    });
    terminal.open(place);
    // For the sysop's own checks (and the tests): the terminal and its screen.
    window.zorvaTerminal = terminal;

    // --- the terminal's size --------------------------------------------------------

    // The width the page gives the terminal: the window's, less the page's
    // margins and the terminal's own padding.
    function widthAvailable() {
        const page = getComputedStyle(place.parentElement);
        const own = getComputedStyle(place);
        return document.documentElement.clientWidth -
            parseFloat(page.paddingLeft) - parseFloat(page.paddingRight) -
            parseFloat(own.paddingLeft) - parseFloat(own.paddingRight);
    }

    const terminalWidth = () => terminal.element.getBoundingClientRect().width;

    // The largest font size, in quarter pixels, at which the 80 columns fit.
    function fitToWindow() {
        const available = widthAvailable();
        let size = terminal.options.fontSize;
        const perPixel = terminalWidth() / size;
        let wanted = Math.floor((available / perPixel) * 4) / 4;
        wanted = Math.max(smallestFontSize, Math.min(fullFontSize, wanted));
        if (wanted !== size) terminal.options.fontSize = size = wanted;
        // The width does not grow quite in proportion (cells are whole
        // device pixels): smaller until it fits.
        while (terminalWidth() > available && size > smallestFontSize) {
            terminal.options.fontSize = size = Math.max(smallestFontSize, size - 0.25);
        }
    }

    fitToWindow();
    // The fonts may come after the first measure, and the window may change
    // (a phone turned, a window made narrower).
    document.fonts?.ready.then(fitToWindow);
    let fitting = null;
    window.addEventListener('resize', () => {
        cancelAnimationFrame(fitting);
        fitting = requestAnimationFrame(fitToWindow);
    });

    // --- the status line ----------------------------------------------------------

    // What the status line says is what is current: the connection, or a
    // download while it runs. What became of a download stays until the
    // caller's next key.
    let connection = 'Connecting...';
    let lasting = false;

    function say(text) {
        status.textContent = text;
        lasting = false;
    }

    function sayUntilNextKey(text) {
        status.textContent = text;
        lasting = true;
    }

    function keyTyped() {
        if (lasting) say(connection);
    }

    function kilobytes(bytes) {
        return Math.ceil(bytes / 1024) + ' KB';
    }

    // --- the connection -----------------------------------------------------------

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

    // --- Zmodem -------------------------------------------------------------------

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
                sayUntilNextKey('Received ' + details.name + ' (' + received + ' bytes).');
            }, (failure) => sayUntilNextKey('The download of ' + details.name + ' failed: ' + failure));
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

    // The door's latest output, one character per byte, where the page
    // looks for the announcement of an Xmodem or Ymodem download.
    let recent = '';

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
        recent = (recent + String.fromCharCode.apply(null, octets.slice(-400))).slice(-400);
        const download = ZorvaXYModem.findAnnouncement(recent);
        if (download) {
            recent = '';
            receiveByBlocks(download);
        }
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

    function toTerminal(bytes) {
        try {
            sentry.consume(bytes);
        } catch (failure) {
            // A broken transfer: the door's transfer program gives up on
            // its own and the door goes on.
            transfer = null;
            sayUntilNextKey('The download failed: ' + failure);
        }
    }

    // --- Xmodem and Ymodem --------------------------------------------------------

    let blocks = null;     // the Xmodem or Ymodem receiver while a download runs
    let settling = null;   // after a download that broke off: until the door's own line

    // The door's line after every download, an empty line (CR LF CR LF):
    // what the sender still sent before it is no text for the screen.
    const afterDownload = '\r\n\r\n';
    // One character for every byte (windows-1252 as browsers have it).
    const latin1 = new TextDecoder('latin1');

    function receiveByBlocks(download) {
        const name = ZorvaXYModem.baseName(download.file);
        const how = download.protocol === 'Ymodem' ? 'batch Ymodem' : download.protocol;
        const stop = ' (Ctrl-X stops it)';
        say('Receiving ' + name + ' by ' + how + '...' + stop);
        blocks = new ZorvaXYModem.Receiver({
            protocol: download.protocol,
            file: download.file,
            size: download.size,
            send: (bytes) => send(bytes),
            progress: (received, total) => {
                const of = total ? ' of ' + kilobytes(total) : '';
                say('Receiving ' + name + ' by ' + how + ': ' + kilobytes(Math.min(received, total ?? received)) + of + stop);
            },
            end: (outcome) => {
                blocks = null;
                if (ended) return;
                // Every file that came whole is saved, also when the
                // batch's end did not come.
                for (const file of outcome.files) Zmodem.Browser.save_to_disk(file.data, file.name);
                if (outcome.files.length > 0) {
                    const file = outcome.files[0];
                    const size = file.data.reduce((sum, piece) => sum + piece.length, 0);
                    sayUntilNextKey('Received ' + file.name + ' (' + size + ' bytes).');
                } else {
                    sayUntilNextKey('The download of ' + name + ' failed: ' + outcome.reason + '.');
                }
                if (outcome.leftover.length > 0) {
                    toTerminal(outcome.leftover);
                } else if (!outcome.ok) {
                    settling = { until: Date.now() + 10000, tail: '' };
                }
                terminal.focus();
            },
        });
        blocks.start();
    }

    // After a download that broke off: the sender's last bytes are dropped
    // until the door's empty line, or for ten seconds at most. `tail` holds
    // the last bytes dropped, for an empty line cut across two messages.
    function settle(bytes) {
        const text = settling.tail + latin1.decode(bytes);
        const at = text.indexOf(afterDownload);
        if (at >= 0 || Date.now() > settling.until) {
            const from = at >= 0 ? at - settling.tail.length : 0;
            settling = null;
            if (from < 0) toTerminal(encoder.encode(afterDownload.slice(0, -from)));
            toTerminal(bytes.subarray(Math.max(from, 0)));
            return;
        }
        settling.tail = text.slice(-(afterDownload.length - 1));
    }

    // --- the socket and the keys ----------------------------------------------------

    let opened = false;
    socket.addEventListener('open', () => {
        opened = true;
        connection = 'Connected.';
        say(connection);
        terminal.focus();
    });
    socket.addEventListener('message', (event) => {
        const bytes = new Uint8Array(event.data);
        if (blocks) blocks.consume(bytes);
        else if (settling) settle(bytes);
        else toTerminal(bytes);
    });
    socket.addEventListener('close', () => {
        ended = true;
        transfer = null;
        blocks?.cancel('the call ended');
        blocks = null;
        terminal.options.cursorBlink = false;
        // A board with every line busy (websocketd's --maxforks) refuses
        // the connection before it opens.
        connection = opened ? 'The call has ended. Reload the page to call again.'
                            : 'The board did not answer: every line may be busy. Try again later.';
        say(connection);
    });

    terminal.onData((keys) => {
        if (ended) return;
        if (blocks) {
            if (keys.includes('\x18')) blocks.cancel('stopped with Ctrl-X');
            return;
        }
        if (transfer) return;
        keyTyped();
        send(encoder.encode(keys));
    });
})();
