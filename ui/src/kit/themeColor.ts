// The theme's colours by token name for what is drawn outside the style sheet
// (the map's layers and icons): read from theme.css itself, so that each
// colour is written once.
import themeCss from './theme.css?raw';

const colors = new Map(
  [...themeCss.matchAll(/--([a-z0-9-]+):\s*(#[0-9a-f]{6})\s*;/gi)].map(([, name, hex]) => [name, hex.toUpperCase()]),
);

// The colour of the token `--name` as "#RRGGBB"; a name the theme lacks is a
// programming error and fails at once.
export function themeColor(name: string): string {
  const hex = colors.get(name);
  if (!hex) throw new Error(`the theme has no colour --${name}`);
  return hex;
}
