// Places in the window that other components fill: the tab strip and sidebar,
// the toolbar, the bookmarks side panel, the settings view, and the internal
// pages by name. An empty slot renders nothing.
import { h, type Scope } from "./dom";

export type SlotName = "tabStrip" | "tabSidebar" | "toolbar" | "bookmarksSidebar" | "settingsView" | "findBar" | "readerView";
type Component = (scope: Scope) => Node;

const slots = new Map<SlotName, Component>();
const pages = new Map<string, (scope: Scope, url: string) => Node>();

export function fillSlot(name: SlotName, component: Component): void {
  slots.set(name, component);
}

export function slot(name: SlotName, scope: Scope): Node {
  const component = slots.get(name);
  return component ? component(scope) : h("div", { "data-slot": name, style: { display: "contents" } });
}

export function registerPage(name: string, page: (scope: Scope, url: string) => Node): void {
  pages.set(name, page);
}

export const pageFor = (name: string) => pages.get(name);
