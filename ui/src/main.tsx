// The map library's own style sheet opens the page's style sheet.
import 'maplibre-gl/dist/maplibre-gl.css';
// The theme first: the screens' own rules come after it and refine it.
import './kit/theme.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
