import { useEffect, useRef, useState } from 'react';
import type { EulaState } from '../shell/generated/records';
import { eulaAccept, eulaState } from '../shell/commands';

// The agreement's state from the back end and its acceptance; onAccepted runs
// when it was accepted before or is accepted now.
export function useEula(onAccepted: () => void) {
  const [state, setState] = useState<EulaState | null>(null);
  const [accepting, setAccepting] = useState(false);
  // A ref as well as the state: a second press in the same tick must see the first.
  const acceptingRef = useRef(false);
  const onAcceptedRef = useRef(onAccepted);
  onAcceptedRef.current = onAccepted;

  useEffect(() => {
    let live = true;
    eulaState().then(
      (s) => {
        if (!live) return;
        if (s.accepted) onAcceptedRef.current();
        else setState(s);
      },
      () => {
        // The loading screen stays: there is nothing the user could do.
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const accept = () => {
    if (acceptingRef.current) return;
    acceptingRef.current = true;
    setAccepting(true);
    eulaAccept().then(
      () => {
        acceptingRef.current = false;
        setAccepting(false);
        onAcceptedRef.current();
      },
      () => {
        // Not shown: the user may press again.
        acceptingRef.current = false;
        setAccepting(false);
      },
    );
  };

  return { state, accepting, accept };
}
