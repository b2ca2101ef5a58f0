import type { ReactNode } from 'react';

// The title row every step's screen opens with: the icon tile, the title above
// its subtitle, and whatever the screen puts on the right.
export function ScreenTitle({
  icon,
  title,
  subtitle,
  children,
}: {
  icon: ReactNode;
  title: string;
  subtitle: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className="title-row">
      <span className="icon-tile">{icon}</span>
      <div className="title-grow">
        <h1 className="screen-title">{title}</h1>
        <p className="screen-subtitle">{subtitle}</p>
      </div>
      {children}
    </div>
  );
}
