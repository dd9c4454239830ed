export function ActivatePage() {
  return <main>Activate</main>;
}
