// The engine's internal pages, by page name.
import "./engine.css";
import { registerPage } from "../ui/slots";
import { EnginePlaygroundPage } from "./playground";
import { RenderReceiptPage } from "./receipts";
import { EngineView } from "./view";

export function registerEnginePages(): void {
  registerPage("engine-view", (scope) => EngineView(scope));
  registerPage("engine", (scope) => EnginePlaygroundPage(scope));
  registerPage("receipt", (scope) => RenderReceiptPage(scope));
}
