// What the program says on a private session bus (startApp's `dbus`), as
// dbus-monitor prints it.
import { spawn } from 'node:child_process';
import { waitFor } from './app.mjs';

// Watches the messages that match a match rule; `text()` is all it printed,
// `blocks(kind)` the text of each message of that kind ("method call",
// "signal"), header included.
export function monitorBus(address, rule) {
  const monitor = spawn('dbus-monitor', ['--address', address, rule], { stdio: ['ignore', 'pipe', 'pipe'] });
  let text = '';
  monitor.stdout.on('data', (d) => (text += d));
  return {
    // The monitor gives up its bus name once it watches.
    ready: () => waitFor(() => text.includes('member=NameLost'), { what: 'dbus-monitor', timeout: 5000 }),
    text: () => text,
    blocks: (kind) => text.split(new RegExp(`^${kind} `, 'm')).slice(1),
    stop: () => monitor.kill(),
  };
}

// Desktop notifications: each Notify call's title and body (its strings are
// app name, icon, title and body).
export function watchNotifications(address) {
  const bus = monitorBus(address, "type='method_call',interface='org.freedesktop.Notifications',member='Notify'");
  return {
    ...bus,
    calls: () =>
      bus
        .blocks('method call')
        .filter((block) => block.includes('member=Notify'))
        .map((block) => {
          const strings = [...block.matchAll(/^ {3}string "([^]*?)"$/gm)].map((m) => m[1]);
          return { title: strings[2], body: strings[3] };
        }),
  };
}

// Launcher-entry signals: the application address, then the properties with
// their types.
export function watchLauncherEntry(address) {
  const bus = monitorBus(address, "type='signal',interface='com.canonical.Unity.LauncherEntry',member='Update'");
  return {
    ...bus,
    updates: () =>
      bus
        .blocks('signal')
        .filter((block) => block.includes('interface=com.canonical.Unity.LauncherEntry; member=Update'))
        .map((block) => ({
          app: block.match(/^ {3}string "(.*)"$/m)?.[1],
          count: block.match(/string "count"\s+variant\s+int64 (-?\d+)/)?.[1],
          visible: block.match(/string "count-visible"\s+variant\s+boolean (\w+)/)?.[1],
        })),
  };
}

// A notification server of our own on the bus (tests/e2e/notification-server),
// standing in for the desktop's: `calls()` are the Notify and
// CloseNotification calls it answered, in order; click(id) and dismiss(id) act
// as the user would on the notification with that id.
export async function startNotificationServer(address, bin) {
  const server = spawn(bin, [], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let text = '';
  let err = '';
  server.stdout.on('data', (d) => (text += d));
  server.stderr.on('data', (d) => (err += d));
  const lines = () =>
    text
      .split('\n')
      .filter(Boolean)
      .map((l) => JSON.parse(l));
  await waitFor(() => lines().some((l) => l.ready), { what: `the notification server ${err}`, timeout: 10000 });
  return {
    calls: () => lines().filter((l) => l.call),
    click: (id) => server.stdin.write(`click ${id}\n`),
    dismiss: (id) => server.stdin.write(`dismiss ${id}\n`),
    stop: () => server.kill(),
  };
}
