import { useLayoutEffect, useRef, useState } from 'react';
import { ImportScreen } from '../import/ImportScreen';
import { ProcessingScreen } from '../processing/ProcessingScreen';
import { ResultsScreen } from '../results/ResultsScreen';
import { AboutDialog } from '../updates/AboutDialog';
import { UpdateBanner } from '../updates/UpdateBanner';
import { useUpdater } from '../updates/useUpdater';
import { useAppStore } from '../kit/AppStore';
import { ErrorBanner } from './ErrorBanner';
import { EulaGate } from './EulaGate';
import { Footer } from './Footer';
import { Header } from './Header';
import './frame.css';

export function App() {
  // First, so that the silent check runs while the agreement may be on screen.
  const updater = useUpdater();
  // Lives here, not in the store: a new project does not bring the gate back.
  const [accepted, setAccepted] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const view = useAppStore((s) => s.view);
  const error = useAppStore((s) => s.error);
  const isProcessing = useAppStore((s) => s.isProcessing);
  const main = useRef<HTMLElement>(null);

  // All screens share one scrolling area: each new screen starts at its top,
  // before it is painted, whatever the last one was scrolled to.
  useLayoutEffect(() => {
    if (main.current) main.current.scrollTop = 0;
  }, [view, accepted]);

  if (!accepted) return <EulaGate onAccepted={() => setAccepted(true)} />;

  return (
    <div className="frame">
      <Header view={view} />
      <UpdateBanner
        stage={updater.stage}
        version={updater.version}
        notes={updater.notes}
        progress={updater.progress}
        error={updater.error}
        busyWithWork={isProcessing}
        onInstall={updater.install}
        onRestart={updater.restart}
        onDismiss={updater.dismiss}
        onCancel={updater.cancel}
      />
      <main className="frame-main" ref={main}>
        <div className="frame-content">
          {error !== null && view !== 'results' && <ErrorBanner text={error} />}
          {view === 'import' && <ImportScreen />}
          {view === 'processing' && <ProcessingScreen />}
          {view === 'results' && <ResultsScreen />}
        </div>
      </main>
      <Footer stage={updater.stage} onCheck={updater.check} onAbout={() => setAboutOpen(true)} />
      {aboutOpen && <AboutDialog onClose={() => setAboutOpen(false)} />}
    </div>
  );
}
