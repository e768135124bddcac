// What the web terminal's test and its benchmark share: the arguments,
// programs in PATH, the README's websocketd recipes, free ports, bounded
// waits, a board that websocketd serves as the recipe does, and headless
// Chromium as this machine runs it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

// --name value pairs of the command line.
export function commandLine() {
    const options = {};
    for (let n = 2; n + 1 < process.argv.length; n += 2) options[process.argv[n].replace(/^--/, '')] = process.argv[n + 1];
    return options;
}

export function inPath(name) {
    for (const dir of (process.env.PATH || '').split(':')) {
        const candidate = path.join(dir || '.', name);
        try {
            fs.accessSync(candidate, fs.constants.X_OK);
            return candidate;
        } catch {
            // not here
        }
    }
    return null;
}

// A recipe of the README by its name: the line kind of its marker and its block.
export function readmeRecipe(source, name) {
    const readme = fs.readFileSync(path.join(source, 'README.md'), 'utf8');
    const marker = new RegExp(`<!-- recipe: ${name} line=(\\S+) -->\\n\`\`\`\\S*\\n([\\s\\S]*?)\`\`\``);
    const found = readme.match(marker);
    if (!found) throw new Error(`the README has no recipe ${name}`);
    return { line: found[1], body: found[2] };
}

export function freePort() {
    return new Promise((resolve, reject) => {
        const probe = net.createServer();
        probe.on('error', reject);
        probe.listen(0, '127.0.0.1', () => {
            const { port } = probe.address();
            probe.close(() => resolve(port));
        });
    });
}

export const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

export async function eventually(check, what, bound = 20000) {
    const until = Date.now() + bound;
    while (!check()) {
        if (Date.now() > until) throw new Error(`${what} did not happen within ${bound / 1000} s`);
        await sleep(50);
    }
}

// The README's command for trying the web terminal, with the test's port,
// paths and number of lines; `program`, when given, takes the door's place.
function adapted(command, { port, lines, web, binary, home, program }) {
    let text = command.replace('--port=8080', `--port=${port}`).replace('--maxforks=64', `--maxforks=${lines}`)
        .replaceAll('/usr/local/share/zorva/web', web);
    if (program) text = text.replace(/\/usr\/bin\/env -C .*$/, program);
    return text.replaceAll('/usr/local/bin/zorva', binary).replaceAll('/srv/zorva', home);
}

// A copy of the sample installation in `root`, served by websocketd with
// the README's command on a port of its own. `options` names the door
// (binary), the build directory (build: the bridge for lrzsz is found
// there), the source (source: the sample and the README) and the page
// (web); `lines` is how many callers websocketd takes at once. Each test
// has a board of its own, so that its log and its doors are its own.
export class Board {
    constructor(root, options, lines = 64) {
        this.options = options;
        this.lines = lines;
        this.root = root;
        this.home = path.join(root, 'zorva');
        fs.cpSync(path.join(options.source, 'sample'), this.home, { recursive: true });
        for (const entry of fs.readdirSync(this.home)) {
            if (entry.toUpperCase().endsWith('.LOG')) fs.rmSync(path.join(this.home, entry));
        }
        this.home = fs.realpathSync(this.home);
        this.hostLog = path.join(root, 'websocketd.log');
        this.host = null;
        this.origin = null;
    }

    // The recipe's text made this board's.
    adapted(command, port, program) {
        const { web, binary } = this.options;
        return adapted(command, { port, lines: this.lines, web, binary, home: this.home, program });
    }

    // Starts websocketd with the README's quick try (with `program` for
    // the door, when given); a port taken meanwhile is tried again.
    async serve(program) {
        const command = readmeRecipe(this.options.source, 'websocketd').body.trim();
        for (let attempt = 0; attempt < 3; ++attempt) {
            const port = await freePort();
            const log = fs.openSync(this.hostLog, 'a');
            let line = this.adapted(command, port, program);
            // websocketd gives its doors only the variables it is told to
            // pass on: the doors' end pause among them, when one is set.
            if (process.env.ZORVA_END_PAUSE !== undefined) {
                line = line.replace(/^(\S*websocketd) /, '$1 --passenv=PATH,LD_LIBRARY_PATH,ZORVA_END_PAUSE ');
            }
            this.host = spawn('/bin/sh', ['-c', `exec ${line}`], {
                cwd: this.root,
                detached: true,  // a process group of its own, ended whole at the end
                stdio: ['ignore', log, log],
                // The doors find the bridge for lrzsz (DSZPATH zorva-lrzsz) in PATH.
                env: { ...process.env, PATH: `${this.options.build}:${process.env.PATH}` },
            });
            fs.closeSync(log);
            this.origin = `http://127.0.0.1:${port}`;
            if (await this.listening(Date.now() + 20000)) return this;
            this.stop();
        }
        throw new Error(`websocketd never served the page: ${fs.readFileSync(this.hostLog, 'utf8')}`);
    }

    async listening(until) {
        while (Date.now() < until && this.host.exitCode === null) {
            try {
                if ((await fetch(`${this.origin}/`)).ok) return true;
            } catch {
                // not yet
            }
            await sleep(50);
        }
        return false;
    }

    // Ends websocketd's process group, then every door it left behind.
    stop() {
        if (this.host && this.host.exitCode === null) {
            try {
                process.kill(-this.host.pid, 'SIGKILL');
            } catch {
                // gone already
            }
        }
        for (const door of this.doors()) process.kill(door, 'SIGKILL');
    }

    // The doors running in this installation.
    doors() {
        const binary = fs.realpathSync(this.options.binary);
        const found = [];
        for (const entry of fs.readdirSync('/proc')) {
            if (!/^\d+$/.test(entry)) continue;
            try {
                if (fs.readlinkSync(`/proc/${entry}/exe`) === binary &&
                    fs.readlinkSync(`/proc/${entry}/cwd`) === this.home) {
                    found.push(Number(entry));
                }
            } catch {
                // ended meanwhile, or not ours to look at
            }
        }
        return found;
    }

    // The events of the activity log, without their times.
    logEvents() {
        let text = '';
        try {
            text = fs.readFileSync(path.join(this.home, 'ZORVA1.LOG'), 'latin1');
        } catch {
            return [];
        }
        return text.split('\r\n').filter((line) => line !== '').map((line) => line.replace(/^.*?\d\d:\d\d:\d\d /, ''));
    }

    // Waits until every door has ended, then gives the log.
    async finished() {
        await eventually(() => this.doors().length === 0, 'the door ending');
        return this.logEvents();
    }
}

// Headless Chromium with a fresh profile in `profile`, its background
// connections off (this machine's network is closed). Chromium refuses to
// run as root inside its sandbox; anyone else keeps it.
export function launchBrowser(chromium, executablePath, profile, more = {}) {
    return chromium.launchPersistentContext(profile, {
        executablePath,
        headless: true,
        chromiumSandbox: process.getuid?.() !== 0,
        args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync'],
        ...more,
    });
}
