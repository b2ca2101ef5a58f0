export interface LayerToggleProps {
  on: boolean;
  onClick: () => void;
  swatch: string;
  hollow?: boolean;
  line?: boolean;
  label: string;
}

export function LayerToggle({ on, onClick, swatch, hollow, line, label }: LayerToggleProps) {
  const kind = line ? 'line' : hollow ? 'hollow' : 'dot';
  const style = kind === 'hollow' ? { borderColor: swatch } : { background: swatch };
  return (
    <button type="button" className={`layer-toggle${on ? ' on' : ''}`} aria-pressed={on} onClick={onClick}>
      <span className={`swatch ${kind}`} style={style} data-swatch={kind} />
      {label}
    </button>
  );
}
