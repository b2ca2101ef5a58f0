// Stand-in page until the real one is built: shows the agreement state.
const api = window.__TRELVANIS__;
const out = document.getElementById('state');
if (!api) {
  out.textContent = 'Нет связи с программой';
} else {
  api.invoke('eula_state').then(
    (s) => { out.textContent = s.accepted ? 'Соглашение принято' : 'Соглашение не принято'; },
    (e) => { out.textContent = String(e); });
}
