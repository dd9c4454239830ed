import { PagePlaceholder } from '../frame/PagePlaceholder';

export function TemplatesPage() {
  return <PagePlaceholder heading="Prompt Templates" />;
}

export function TemplateEditorPage() {
  return <PagePlaceholder heading="Template editor" />;
}
