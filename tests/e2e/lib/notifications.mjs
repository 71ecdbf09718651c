// Desktop notifications seen on a private session bus (startApp's `dbus`).
import { spawn } from 'node:child_process';
import { waitFor } from './app.mjs';

// Watches Notify calls on the bus: dbus-monitor prints each method call with
// its arguments; the strings are app name, icon, title and body.
export function watchNotifications(address) {
  const monitor = spawn(
    'dbus-monitor',
    ['--address', address, "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let text = '';
  monitor.stdout.on('data', (d) => (text += d));
  return {
    // The monitor gives up its bus name once it watches.
    ready: () => waitFor(() => text.includes('member=NameLost'), { what: 'dbus-monitor', timeout: 5000 }),
    calls() {
      return text
        .split(/^method call /m)
        .filter((block) => block.includes('member=Notify'))
        .map((block) => {
          const strings = [...block.matchAll(/^ {3}string "([^]*?)"$/gm)].map((m) => m[1]);
          return { title: strings[2], body: strings[3] };
        });
    },
    stop: () => monitor.kill(),
  };
}
