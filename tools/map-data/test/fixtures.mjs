// Small tiles for the tests of the cut: the least a vector tile holds.
//
// A vector tile (protocol buffers) with one empty layer per name, each with
// its version and extent, as a tiler writes a tile with nothing drawn yet.
export function vectorTile(names) {
  const layers = names.map((name) => {
    const n = Buffer.from(name);
    const body = Buffer.concat([Buffer.from([0x78, 2, 0x0a, n.length]), n, Buffer.from([0x28, 0x80, 0x20])]);
    return Buffer.concat([Buffer.from([0x1a, body.length]), body]);
  });
  return Buffer.concat(layers);
}
