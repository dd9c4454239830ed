import { PagePlaceholder } from '../frame/PagePlaceholder';

export function KnowledgePage() {
  return <PagePlaceholder heading="Knowledge Base" />;
}
