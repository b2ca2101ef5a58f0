import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.hoisted(() => vi.fn());
vi.mock('../shell', async (original) => ({ ...(await original<typeof import('../shell')>()), invoke }));

const { AboutDialog } = await import('./AboutDialog');

const notices = {
  version: '0.3.0',
  third_party: 'Qt — LGPL-3.0',
  rtklib_license: 'Copyright (c) 2007-2020, T. Takasu',
  eula: 'ЛИЦЕНЗИОННОЕ   СОГЛАШЕНИЕ\nпункт 1',
};

beforeEach(() => invoke.mockReset());

describe('AboutDialog', () => {
  it('shows the version and the three texts on their tabs', async () => {
    invoke.mockResolvedValueOnce(notices);
    render(<AboutDialog onClose={vi.fn()} />);
    expect(invoke).toHaveBeenCalledWith('legal_notices');
    expect(await screen.findByText('0.3.0')).toBeInTheDocument();
    expect(screen.getByRole('tab', { name: 'О программе' })).toHaveAttribute('aria-selected', 'true');
    expect(
      screen.getByText(
        'Пост-обработка спутниковых наблюдений аэрофотосъёмки: расчёт траектории, координат центров фотографирования с оценкой точности и выгрузка для фотограмметрической обработки.',
      ),
    ).toBeInTheDocument();
    expect(screen.getByText('Спутниковые вычисления')).toBeInTheDocument();
    expect(screen.getByText(/2007.2020/)).toBeInTheDocument();
    for (const [tab, text] of [
      ['Соглашение', notices.eula],
      ['RTKLIB', notices.rtklib_license],
      ['Сторонние компоненты', notices.third_party],
    ]) {
      fireEvent.click(screen.getByRole('tab', { name: tab }));
      expect(screen.getByRole('tab', { name: tab })).toHaveAttribute('aria-selected', 'true');
      // Spaces and line breaks kept.
      expect(screen.getByRole('tabpanel').querySelector('pre')!.textContent).toBe(text);
    }
  });

  it('shows "…" and "Загрузка…" when the notices cannot be read', async () => {
    invoke.mockRejectedValueOnce('no data folder');
    render(<AboutDialog onClose={vi.fn()} />);
    await Promise.resolve();
    expect(screen.getByText('…')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('tab', { name: 'Соглашение' }));
    expect(screen.getByText('Загрузка…')).toBeInTheDocument();
  });

  it('closes with Escape, the backdrop and its button, not with clicks inside', async () => {
    invoke.mockResolvedValue(notices);
    const onClose = vi.fn();
    render(<AboutDialog onClose={onClose} />);
    await screen.findByText('0.3.0');
    fireEvent.click(screen.getByRole('tab', { name: 'RTKLIB' }));
    fireEvent.click(screen.getByRole('dialog'));
    fireEvent.keyDown(window, { key: 'Enter' });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('dialog').parentElement!);
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть' }));
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});
