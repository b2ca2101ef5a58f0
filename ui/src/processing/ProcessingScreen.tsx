export function ProcessingScreen() {
  return <div className="screen" />;
}
