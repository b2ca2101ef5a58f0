// The updater and the About box as the frame places them.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const shell = vi.hoisted(() => ({ invoke: vi.fn(), check: vi.fn(), downloadAndInstall: vi.fn() }));
vi.mock('../shell', async (original) => ({
  ...(await original<typeof import('../shell')>()),
  invoke: shell.invoke,
  updater: { check: shell.check, downloadAndInstall: shell.downloadAndInstall },
}));

const { App } = await import('../app/App');

const notices = { version: '0.3.0', third_party: 't', rtklib_license: 'r', eula: 'e' };

beforeEach(() => {
  shell.invoke.mockReset();
  shell.check.mockReset();
  shell.invoke.mockImplementation((command: string) =>
    Promise.resolve(command === 'eula_state' ? { accepted: true, text: 'Соглашение' } : notices),
  );
});

describe('the frame with the updater', () => {
  it('shows an update found at start as soon as the agreement is accepted, without a click', async () => {
    shell.check.mockResolvedValueOnce({ rid: 1, version: '0.4.0', body: null });
    render(<App />);
    expect(await screen.findByText('Доступна версия 0.4.0')).toBeInTheDocument();
    expect(shell.check).toHaveBeenCalledTimes(1);
  });

  it("the footer's button checks, spins and then notes that the version is the latest", async () => {
    shell.check.mockResolvedValueOnce(null);
    render(<App />);
    const button = await screen.findByRole('button', { name: 'Проверить обновления' });
    let answer!: (v: null) => void;
    shell.check.mockReturnValueOnce(new Promise((r) => (answer = r)));
    fireEvent.click(button);
    expect(screen.getByRole('button', { name: 'Проверка…' })).toBeDisabled();
    await act(async () => answer(null));
    expect(screen.getByText('У вас последняя версия')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Проверить обновления' })).toBeEnabled();
  });

  it('"О программе" opens the About box and Escape closes it', async () => {
    shell.check.mockResolvedValueOnce(null);
    render(<App />);
    fireEvent.click(await screen.findByRole('button', { name: 'О программе' }));
    expect(await screen.findByRole('dialog', { name: 'Trelvanis PPK' })).toBeInTheDocument();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
