// Byte counts as the screens show them, in binary units (1 KB = 1024 B).
const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];
const MIB = 1024 * 1024;

// "812 B", "3.4 KB", "12.3 MB", "1.2 GB": the largest unit the count reaches, one decimal above bytes.
export function byteSize(bytes) {
  let n = Number(bytes) || 0;
  let unit = 0;
  while (Math.abs(n) >= 1024 && unit < UNITS.length - 1) {
    n /= 1024;
    unit += 1;
  }
  return (unit === 0 ? String(n) : n.toFixed(1)) + ' ' + UNITS[unit];
}

// The count in MiB with one decimal, for a text that names the unit itself ("At most #1 MiB.").
export function mib(bytes) {
  return (bytes / MIB).toFixed(1);
}
