// Loads a map resource with XMLHttpRequest for the map library. The web
// engine's fetch() cannot load the program's own schemes (app, pmt), while
// XHR can; the library hands such URLs to a protocol handler of its own.
import type { GetResourceResponse, RequestParameters } from 'maplibre-gl';

function abortError(): Error {
  const e = new Error('aborted');
  e.name = 'AbortError';
  return e;
}

export function xhrLoad(params: RequestParameters, abort: AbortController): Promise<GetResourceResponse<unknown>> {
  return new Promise((resolve, reject) => {
    if (abort.signal.aborted) {
      reject(abortError());
      return;
    }
    const xhr = new XMLHttpRequest();
    const onAbort = () => {
      xhr.abort();
      reject(abortError());
    };
    abort.signal.addEventListener('abort', onAbort, { once: true });
    const done = () => abort.signal.removeEventListener('abort', onAbort);
    xhr.open(params.method ?? 'GET', params.url, true);
    xhr.responseType = 'arraybuffer';
    xhr.onload = () => {
      done();
      if (xhr.status < 200 || xhr.status >= 300) {
        reject(new Error(`${xhr.status} ${xhr.statusText}: ${params.url}`));
        return;
      }
      // An empty answer is a place without data: an empty tile.
      const data = (xhr.response as ArrayBuffer | null) ?? new ArrayBuffer(0);
      try {
        if (params.type === 'json') resolve({ data: JSON.parse(new TextDecoder().decode(data)) });
        else if (params.type === 'string') resolve({ data: new TextDecoder().decode(data) });
        else resolve({ data });
      } catch (e) {
        reject(e);
      }
    };
    xhr.onerror = () => {
      done();
      reject(new Error(`failed to load ${params.url}`));
    };
    xhr.send(params.body ?? null);
  });
}
