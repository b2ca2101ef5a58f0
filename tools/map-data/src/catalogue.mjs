// The catalogue's fixed values: build date, the basemap build the regions are
// cut from, the attribution line and the zoom every row states.
export const CATALOGUE = {
  built: '2026-09-24',
  source: 'https://maps.trelvanis.ru/maps/',
  attribution: 'Данные карт © участники OpenStreetMap',
  maxzoom: 14,
};
