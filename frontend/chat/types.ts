export interface Message {
  id: string;
  role: string;
  content: string;
  // Milliseconds since 1970 for messages made here; a date-time text for some loaded from the backend.
  timestamp: number | string;
  [field: string]: unknown;
}

export interface Conversation {
  id: string;
  title: string;
  model: string;
  folderId: string | null;
  messages: Message[];
  createdAt: number;
  updatedAt: number;
}

export interface Folder {
  id: string;
  name: string;
  [field: string]: unknown;
}

export interface Model {
  key: string;
  name: string;
  provider: string;
  inputCost: number;
  outputCost: number;
  context: string;
  category: string;
  enabled: boolean;
}
