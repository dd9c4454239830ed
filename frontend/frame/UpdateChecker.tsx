// The place of the update checker in the top bar; the control itself comes with the updater work.
export function UpdateChecker() {
  return null;
}
