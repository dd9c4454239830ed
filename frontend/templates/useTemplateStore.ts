import { create } from 'zustand';
import { generateId } from '../chat/generateId';

export const TEMPLATE_DRAG_TYPE = 'application/x-quorbit-template';

export interface Template {
  id: string;
  title: string;
  description: string;
  systemPrompt: string;
  category: string;
  tags: string[];
  visibility: 'company' | 'private' | string;
  createdBy: string;
  createdAt: string;
  updatedAt: string;
}

interface TemplateState {
  templates: Template[];
  categories: string[];
  getTemplate: (id: string) => Template | undefined;
  updateTemplate: (id: string, changes: Partial<Template>) => void;
  createTemplate: (template: Omit<Template, 'id'>) => string;
  deleteTemplate: (id: string) => void;
  addCategory: (name: string) => boolean;
}

export function todayUtc(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

export const SEED_CATEGORIES = ['Engineering', 'Productivity', 'Communication', 'Analytics', 'Support'];

export const SEED_TEMPLATES: readonly Template[] = [
  {
    id: '1',
    title: 'Code Review Assistant',
    description: 'Analyzes code for bugs, performance issues, and best practices',
    systemPrompt:
      'You are an expert code reviewer. Analyze the provided code for:\n- Bugs and logical errors\n- Performance issues and bottlenecks\n- Security vulnerabilities\n- Adherence to best practices and clean code principles\n\nProvide specific, actionable feedback with code examples where helpful. Be thorough but concise.',
    category: 'Engineering',
    tags: ['code', 'review'],
    visibility: 'company',
    createdBy: 'Nora Vance',
    createdAt: '2026-03-10',
    updatedAt: '2026-03-25',
  },
  {
    id: '2',
    title: 'Meeting Summary',
    description: 'Converts meeting notes into structured summaries with action items',
    systemPrompt:
      'You are a professional meeting summarizer. When given meeting notes or transcripts, produce a structured summary with:\n\n1. **Meeting Overview** - Date, participants, purpose\n2. **Key Discussion Points** - Bullet summary of main topics\n3. **Decisions Made** - Any decisions reached\n4. **Action Items** - Who, what, by when\n5. **Open Questions** - Unresolved items for follow-up\n\nKeep it concise and actionable.',
    category: 'Productivity',
    tags: ['meetings', 'summary'],
    visibility: 'company',
    createdBy: 'Ivo Lindqvist',
    createdAt: '2026-03-12',
    updatedAt: '2026-03-24',
  },
  {
    id: '3',
    title: 'Email Composer',
    description: 'Drafts professional emails based on key points and tone',
    systemPrompt:
      'You are a professional email writer. The user will provide key points and a desired tone (formal, friendly, urgent, etc.). Draft a clear, well-structured email that:\n- Opens with appropriate greeting\n- Communicates the key points clearly\n- Maintains the requested tone throughout\n- Ends with a clear call-to-action or closing\n- Is concise and easy to scan',
    category: 'Communication',
    tags: ['email', 'writing'],
    visibility: 'company',
    createdBy: 'Petra Holm',
    createdAt: '2026-03-08',
    updatedAt: '2026-03-22',
  },
  {
    id: '4',
    title: 'Data Analysis',
    description: 'Interprets datasets and generates insights with visualizations',
    systemPrompt:
      'You are a data analyst. When given data or a dataset description:\n- Identify key trends and patterns\n- Highlight outliers and anomalies\n- Provide statistical summaries where appropriate\n- Suggest visualizations that would best represent the data\n- Generate actionable insights and recommendations\n\nPresent findings in a clear, structured format.',
    category: 'Analytics',
    tags: ['data', 'analysis'],
    visibility: 'private',
    createdBy: 'Nora Vance',
    createdAt: '2026-03-05',
    updatedAt: '2026-03-20',
  },
  {
    id: '5',
    title: 'Bug Report Generator',
    description: 'Creates structured bug reports from issue descriptions',
    systemPrompt:
      "You are a QA specialist. Convert the user's bug description into a structured report:\n\n**Title:** Brief descriptive title\n**Severity:** Critical / High / Medium / Low\n**Steps to Reproduce:**\n1. Step-by-step instructions\n**Expected Behavior:** What should happen\n**Actual Behavior:** What actually happens\n**Environment:** OS, browser, version if mentioned\n**Additional Notes:** Screenshots, logs, workarounds",
    category: 'Engineering',
    tags: ['bugs', 'reports'],
    visibility: 'company',
    createdBy: 'Ruben Sato',
    createdAt: '2026-03-02',
    updatedAt: '2026-03-18',
  },
  {
    id: '6',
    title: 'Customer Response',
    description: 'Drafts customer support responses with appropriate tone',
    systemPrompt:
      "You are a customer support specialist. Draft a professional, empathetic response that:\n- Acknowledges the customer's concern\n- Provides a clear explanation or solution\n- Uses a warm but professional tone\n- Offers next steps or alternatives if the issue can't be resolved immediately\n- Ends with reassurance and an invitation to follow up\n\nAvoid jargon. Keep responses concise.",
    category: 'Support',
    tags: ['customer', 'support'],
    visibility: 'company',
    createdBy: 'Lena Brandt',
    createdAt: '2026-03-01',
    updatedAt: '2026-03-15',
  },
];

function seeds() {
  return {
    templates: SEED_TEMPLATES.map((t) => ({ ...t, tags: [...t.tags] })),
    categories: [...SEED_CATEGORIES],
  };
}

export const useTemplateStore = create<TemplateState>()((set, get) => ({
  ...seeds(),

  getTemplate: (id) => get().templates.find((t) => t.id === id),

  updateTemplate: (id, changes) => {
    if (!get().templates.some((t) => t.id === id)) return;
    const updatedAt = todayUtc();
    set((s) => ({
      templates: s.templates.map((t) => (t.id === id ? { ...t, ...changes, id, updatedAt } : t)),
    }));
  },

  createTemplate: (template) => {
    const id = generateId();
    set((s) => ({ templates: [{ ...template, id, updatedAt: todayUtc() }, ...s.templates] }));
    return id;
  },

  deleteTemplate: (id) => {
    if (!get().templates.some((t) => t.id === id)) return;
    set((s) => ({ templates: s.templates.filter((t) => t.id !== id) }));
  },

  addCategory: (name) => {
    const trimmed = name.trim();
    if (trimmed === '') return false;
    const lower = trimmed.toLowerCase();
    if (get().categories.some((c) => c.toLowerCase() === lower)) return false;
    set((s) => ({ categories: [...s.categories, trimmed] }));
    return true;
  },
}));

export function resetTemplateStore(): void {
  useTemplateStore.setState(seeds());
}
