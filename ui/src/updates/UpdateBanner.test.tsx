import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { NOTES_SHOWN, UpdateBanner, type UpdateBannerProps } from './UpdateBanner';

function banner(props: Partial<UpdateBannerProps>) {
  const all: UpdateBannerProps = {
    stage: 'idle',
    version: '0.4.0',
    notes: null,
    progress: null,
    error: null,
    busyWithWork: false,
    onInstall: vi.fn(),
    onRestart: vi.fn(),
    onDismiss: vi.fn(),
    onCancel: vi.fn(),
    ...props,
  };
  const view = render(<UpdateBanner {...all} />);
  return { ...view, props: all };
}

describe('UpdateBanner', () => {
  it.each(['idle', 'checking', 'uptodate'] as const)('shows nothing while %s', (stage) => {
    const { container } = banner({ stage });
    expect(container).toBeEmptyDOMElement();
  });

  it('offers the version with its notes, installs and closes', () => {
    const { props } = banner({ stage: 'available', notes: 'Быстрее экспорт' });
    expect(screen.getByRole('status')).toHaveTextContent('Доступна версия 0.4.0 — Быстрее экспорт');
    expect(screen.getByText('Доступна версия 0.4.0').tagName).toBe('STRONG');
    fireEvent.click(screen.getByRole('button', { name: 'Обновить' }));
    expect(props.onInstall).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть' }));
    expect(props.onDismiss).toHaveBeenCalledTimes(1);
  });

  it('offers the version alone when there are no notes', () => {
    banner({ stage: 'available', notes: null });
    expect(screen.getByRole('status').textContent).not.toContain('—');
    expect(screen.getByRole('status')).toHaveTextContent(/^Доступна версия 0\.4\.0Обновить$/);
  });

  it.each([
    [0.456, 'Загрузка обновления — 46%', '46%'],
    [0, 'Загрузка обновления — 0%', '0%'],
    [1, 'Загрузка обновления — 100%', '100%'],
    [null, 'Загрузка обновления…', '40%'],
  ])('downloading at %s shows "%s" with the bar at %s, no close button and a way out', (progress, text, width) => {
    const { container, props } = banner({ stage: 'downloading', progress });
    expect(screen.getByRole('status')).toHaveTextContent(text);
    expect((container.querySelector('.notice-bar-fill') as HTMLElement).style.width).toBe(width);
    expect(screen.queryByRole('button', { name: 'Закрыть' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Отменить' }));
    expect(props.onCancel).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['300 KB of notes', 'Исправлено. '.repeat(25000)],
    ['one word of 5000 letters', 'ж'.repeat(5000)],
    ['notes of several lines', 'Первое\nВторое'],
  ])('clamps %s behind a toggle', (_name, notes) => {
    banner({ stage: 'available', notes });
    const text = screen.getByTestId('update-notes');
    expect(text).toHaveClass('notice-clamped');
    expect(text.textContent!.length).toBeLessThanOrEqual(1100);
    fireEvent.click(screen.getByRole('button', { name: 'Подробнее' }));
    expect(text).not.toHaveClass('notice-clamped');
    expect(text).toHaveClass('notice-open');
    expect(text.textContent).toContain(notes.slice(0, Math.min(notes.length, NOTES_SHOWN)));
    expect(text.textContent!.length).toBeLessThanOrEqual(NOTES_SHOWN + 100);
    fireEvent.click(screen.getByRole('button', { name: 'Свернуть' }));
    expect(text).toHaveClass('notice-clamped');
    expect(screen.getByRole('button', { name: 'Обновить' })).toBeInTheDocument();
  });

  it('shows short notes whole, without a toggle', () => {
    banner({ stage: 'available', notes: 'Быстрее экспорт' });
    expect(screen.getByTestId('update-notes')).not.toHaveClass('notice-clamped');
    expect(screen.queryByRole('button', { name: 'Подробнее' })).toBeNull();
  });

  it('waits with the restart while a run is under way', () => {
    const { props } = banner({ stage: 'ready', busyWithWork: true });
    expect(screen.getByRole('status')).toHaveTextContent(
      'Версия 0.4.0 установлена. Идёт расчёт — программа перезапустится, когда вы закончите.',
    );
    const restart = screen.getByRole('button', { name: 'Перезапустить' });
    expect(restart).toBeDisabled();
    expect(restart).toHaveAttribute('title', 'Дождитесь окончания расчёта');
    fireEvent.click(restart);
    expect(props.onRestart).not.toHaveBeenCalled();
    expect(screen.queryByRole('button', { name: 'Закрыть' })).toBeNull();
  });

  it('restarts once no run is under way', () => {
    const { props } = banner({ stage: 'ready', busyWithWork: false });
    expect(screen.getByRole('status')).toHaveTextContent('Версия 0.4.0 установлена. Нужен перезапуск.');
    const restart = screen.getByRole('button', { name: 'Перезапустить' });
    expect(restart).toBeEnabled();
    expect(restart).not.toHaveAttribute('title');
    fireEvent.click(restart);
    expect(props.onRestart).toHaveBeenCalledTimes(1);
  });

  it('shows a failure in the warn tone and closes', () => {
    const { props, container } = banner({ stage: 'failed', error: 'Для вашей системы обновление пока не выложено.' });
    expect(screen.getByRole('status')).toHaveTextContent('Для вашей системы обновление пока не выложено.');
    expect(container.querySelector('.notice-warn')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть' }));
    expect(props.onDismiss).toHaveBeenCalledTimes(1);
  });
});
