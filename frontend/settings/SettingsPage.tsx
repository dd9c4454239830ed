import { PagePlaceholder } from '../frame/PagePlaceholder';

export function SettingsPage() {
  return <PagePlaceholder heading="Settings" />;
}
