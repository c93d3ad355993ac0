// Research projects and the project that currently collects visited pages,
// reading time and clippings.
import { inShell, researchCommands, type Project } from "../commands";
import { createStore } from "../store";
import { readLocal, removeLocal, uuid, writeLocal } from "./storage";

const ACTIVE_KEY = "tolvar-research-active";

interface ResearchState {
  loaded: boolean;
  projects: Project[];
  activeProjectId: string | null;
  load(): Promise<void>;
  createProject(name: string, color: string): Promise<string>;
  renameProject(id: string, name: string, description: string): Promise<void>;
  deleteProject(id: string): Promise<void>;
  setActive(id: string | null): void;
  capture(url: string, title: string, favicon?: string | null): Promise<void>;
  bumpDwell(url: string, ms: number): Promise<void>;
  addClipping(pageUrl: string, pageTitle: string, text: string, note?: string): Promise<void>;
}

function hostWithPort(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

export const useResearchStore = createStore<ResearchState>((set, get) => ({
  loaded: false,
  projects: [],
  activeProjectId: readLocal(ACTIVE_KEY),
  async load() {
    if (!inShell()) return set({ loaded: true });
    try {
      const projects = await researchCommands.listProjects();
      const active = get().activeProjectId;
      if (active !== null && !projects.some((p) => p.id === active)) {
        removeLocal(ACTIVE_KEY);
        set({ projects, activeProjectId: null, loaded: true });
      } else {
        set({ projects, loaded: true });
      }
    } catch (error) {
      console.error("research load failed", error);
      set({ loaded: true });
    }
  },
  async createProject(name, color) {
    const id = `proj-${uuid()}`;
    await researchCommands.createProject(id, name, color);
    await get().load();
    return id;
  },
  async renameProject(id, name, description) {
    await researchCommands.renameProject(id, name, description);
    await get().load();
  },
  async deleteProject(id) {
    if (get().activeProjectId === id) get().setActive(null);
    await researchCommands.deleteProject(id);
    await get().load();
  },
  setActive(id) {
    if (id === null) removeLocal(ACTIVE_KEY);
    else writeLocal(ACTIVE_KEY, id);
    set({ activeProjectId: id });
  },
  async capture(url, title, favicon) {
    const project = get().activeProjectId;
    if (!project || !inShell()) return;
    await researchCommands.capture(project, url, title, hostWithPort(url), favicon).catch(() => undefined);
  },
  async bumpDwell(url, ms) {
    const project = get().activeProjectId;
    if (!project || !inShell() || !(ms > 0)) return;
    await researchCommands.bumpDwell(project, url, ms).catch(() => undefined);
  },
  async addClipping(pageUrl, pageTitle, text, note = "") {
    const project = get().activeProjectId;
    if (!project || !inShell()) return;
    await researchCommands.addClipping(`clip-${uuid()}`, project, pageUrl, pageTitle, text, note);
    await get().load();
  },
}));
