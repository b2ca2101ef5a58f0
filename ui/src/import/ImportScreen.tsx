import { useAppStore } from '../kit/AppStore';
import { ArrowUpRight, Camera, CheckCircle, MapPin, UploadCloud } from '../kit/icons';
import { addPaths, base, mrk, navigation, rover, type SingleInputKind } from '../lib/inputs';
import type { MrkResult } from '../lib/records';
import { errorText, invoke, openDialog } from '../shell';
import { FileRow } from './FileRow';
import { NavigationRow } from './NavigationRow';
import { ScreenTitle } from '../kit/ScreenTitle';
import './import.css';

export function ImportScreen() {
  const files = useAppStore((s) => s.files);
  const mrkResult = useAppStore((s) => s.mrkResult);

  // A dialog that cannot open changes nothing, as a cancelled one.
  const open = (options: Parameters<typeof openDialog>[0]) => openDialog(options).catch(() => null);

  const pickOne = async (kind: SingleInputKind) => {
    const picked = await open({ title: kind.title, filters: [kind.filter], multiple: false });
    const path = Array.isArray(picked) ? picked[0] ?? null : picked;
    if (path === null || path === undefined) return;
    const store = useAppStore.getState();
    store.setFile(kind.key, path);
    if (kind.key !== 'mrkFile') return;
    try {
      const summary = await invoke<MrkResult>('parse_mrk', { path });
      store.setMrkResult(summary);
      store.setError(null);
    } catch (e) {
      store.setError(errorText(e));
      store.setMrkResult(null);
    }
  };

  const pickNavigation = async () => {
    const picked = await open({ title: navigation.title, filters: [navigation.filter], multiple: true });
    if (picked === null) return;
    const paths = Array.isArray(picked) ? picked : [picked];
    // The list as it is now: the dialog may have been open while it changed.
    const current = useAppStore.getState().files.navFiles;
    useAppStore.getState().setFile('navFiles', addPaths(current, paths));
  };

  const removeNavigation = (path: string) => {
    const current = useAppStore.getState().files.navFiles;
    useAppStore.getState().setFile(
      'navFiles',
      current.filter((p) => p !== path),
    );
  };

  const ready = files.roverObs !== null && files.baseObs !== null && files.mrkFile !== null && files.navFiles.length > 0;

  const row = (kind: SingleInputKind, icon: JSX.Element) => (
    <FileRow
      label={kind.label}
      hint={kind.hint}
      value={files[kind.key]}
      icon={icon}
      status={files[kind.key] !== null ? 'loaded' : 'empty'}
      onPick={() => void pickOne(kind)}
    />
  );

  return (
    <section className="screen">
      <ScreenTitle icon={<UploadCloud />} title="Импорт данных полёта" subtitle="Загрузите файлы для PPK обработки" />
      <div className="file-rows">
        {row(rover, <ArrowUpRight />)}
        {row(base, <MapPin />)}
        <NavigationRow files={files.navFiles} onPick={() => void pickNavigation()} onRemove={removeNavigation} />
        {row(mrk, <Camera />)}
      </div>
      {mrkResult !== null && (
        <div className="mrk-summary" data-testid="mrk-summary">
          <CheckCircle />
          <div>
            <div className="mrk-count">{mrkResult.count} меток камеры</div>
            <div className="mrk-details">
              {mrkResult.model}
              {mrkResult.camera !== null && ` · ${mrkResult.camera}`}
              {mrkResult.firmware !== null && ` · FW ${mrkResult.firmware}`}
            </div>
          </div>
        </div>
      )}
      <button
        type="button"
        className="main-button"
        disabled={!ready}
        onClick={() => useAppStore.getState().setView('processing')}
      >
        Далее: Настройки обработки →
      </button>
    </section>
  );
}
