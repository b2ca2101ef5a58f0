// Reads tiles through the pmtiles package, the format's reference reader, so
// that our reader and writer can be checked against an independent
// implementation.
//
//   node tiles.mjs dump  ARCHIVE LIST   one line per "z x y" of LIST:
//                                       "z x y sha256-of-tile" or "z x y none"
//   node tiles.mjs bench ARCHIVE LIST ROUNDS
//                                       looks every tile of LIST up ROUNDS times
//                                       and prints "ns_per_lookup N"
import { open } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { gunzipSync } from 'node:zlib';
import { PMTiles, Compression } from 'pmtiles';

class NodeFileSource {
  constructor(handle, path) {
    this.handle = handle;
    this.path = path;
  }
  getKey() {
    return this.path;
  }
  async getBytes(offset, length) {
    const buf = Buffer.alloc(length);
    const { bytesRead } = await this.handle.read(buf, 0, length, offset);
    const data = buf.buffer.slice(buf.byteOffset, buf.byteOffset + bytesRead);
    return { data };
  }
}

// Node's own zlib, so the measurement is of the reader, not of a slow inflater.
async function decompress(buf, compression) {
  if (compression === Compression.None || compression === Compression.Unknown) {
    return buf;
  }
  if (compression === Compression.Gzip) {
    const out = gunzipSync(new Uint8Array(buf));
    return out.buffer.slice(out.byteOffset, out.byteOffset + out.byteLength);
  }
  throw new Error(`compression ${compression} not supported`);
}

function readList(path) {
  return readFileSync(path, 'utf8')
    .split('\n')
    .filter((l) => l.trim() !== '')
    .map((l) => l.trim().split(/\s+/).map(Number));
}

async function main() {
  const [mode, archive, listPath, roundsText] = process.argv.slice(2);
  const handle = await open(archive, 'r');
  const p = new PMTiles(new NodeFileSource(handle, archive), undefined, decompress);
  const list = readList(listPath);
  if (mode === 'dump') {
    const out = [];
    for (const [z, x, y] of list) {
      const t = await p.getZxy(z, x, y);
      if (t === undefined) {
        out.push(`${z} ${x} ${y} none`);
      } else {
        const h = createHash('sha256').update(new Uint8Array(t.data)).digest('hex');
        out.push(`${z} ${x} ${y} ${h}`);
      }
    }
    process.stdout.write(out.join('\n') + '\n');
  } else if (mode === 'bench') {
    const rounds = Number(roundsText);
    // warm the directory cache, as our reader's leaf cache is warm in its run
    for (const [z, x, y] of list) await p.getZxy(z, x, y);
    const start = process.hrtime.bigint();
    let n = 0;
    for (let r = 0; r < rounds; r++) {
      for (const [z, x, y] of list) {
        await p.getZxy(z, x, y);
        n++;
      }
    }
    const ns = Number(process.hrtime.bigint() - start) / n;
    process.stdout.write(`ns_per_lookup ${ns}\n`);
  } else {
    throw new Error(`unknown mode ${mode}`);
  }
  await handle.close();
}

main().catch((e) => {
  process.stderr.write(`${e.stack || e}\n`);
  process.exit(1);
});
