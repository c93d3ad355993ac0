// Scripts the UI runs inside the pages of tab webviews. Each script is one
// expression whose completion value is its result; none depends on the UI.
import { tabCommands } from "./commands";

export const PAGE_TEXT_SCRIPT = String.raw`(function(){try{var b=document.body;if(!b)return "";var c=b.cloneNode(true);c.querySelectorAll("script, style, noscript, iframe, svg, template").forEach(function(e){e.remove()});var t=c.innerText||"";return t.replace(/\s+/g," ").trim().slice(0,200000)}catch(e){return ""}})()`;

export const READER_SCRIPT = String.raw`(function(){var empty={title:"",byline:"",html:"",wordCount:0,ok:false};try{
var cands=document.querySelectorAll("article, main, [role=main], .post, .article, .entry, .content, #content, section, div");var scored=[];
for(var i=0;i<cands.length;i++){var el=cands[i];var text=el.innerText||"";var pc=el.querySelectorAll("p").length;if(text.length<500||pc<2)continue;
var lt=0,as=el.querySelectorAll("a");for(var j=0;j<as.length;j++)lt+=(as[j].innerText||"").length;
var density=1-Math.min(1,lt/Math.max(1,text.length));scored.push({el:el,score:text.length*density*Math.min(pc,40),at:i})}
scored.sort(function(a,b){return b.score-a.score||a.at-b.at});
var best=scored.length?scored[0].el:document.body;if(!best)return JSON.stringify(empty);
var clone=best.cloneNode(true);
clone.querySelectorAll("script, style, noscript, iframe, object, embed, form, nav, aside, header, footer, .ad, .ads, [class*=advert], [id*=advert], [class*=share], [class*=comment], [class*=related], [class*=promo], button").forEach(function(e){e.remove()});
var all=clone.querySelectorAll("*");
for(var k=0;k<all.length;k++){var e=all[k];[].slice.call(e.attributes).forEach(function(a){var n=a.name.toLowerCase(),v=a.value;
if(n.indexOf("on")===0){e.removeAttribute(a.name);return}
if((n==="href"||n==="src")&&v.trim().toLowerCase().indexOf("javascript:")===0){e.removeAttribute(a.name);return}
if(n==="style"&&/expression|javascript:/i.test(v))e.removeAttribute(a.name)});
var tag=e.tagName.toLowerCase();
if(tag==="img"&&e.hasAttribute("src")){try{var s=new URL(e.getAttribute("src"),location.href);if(s.protocol==="javascript:")e.removeAttribute("src");else e.setAttribute("src",s.href)}catch(x){}}
if(tag==="a"&&e.hasAttribute("href")){try{var h=new URL(e.getAttribute("href"),location.href);if(h.protocol==="javascript:")e.removeAttribute("href");else{e.setAttribute("href",h.href);e.setAttribute("target","_blank")}}catch(x){}}}
var h1=document.querySelector("h1");var h1t=h1?(h1.innerText||""):"";
var title=h1t.trim()?h1t:(document.title||"");
var by=document.querySelector("[rel=author], .author, .byline, [class*=author]");
var words=(best.innerText||"").split(/\s+/).filter(function(w){return w.length>0}).length;
return JSON.stringify({title:title,byline:by?(by.innerText||""):"",html:clone.innerHTML,wordCount:words,ok:words>80})
}catch(e){return JSON.stringify(empty)}})()`;

export const FIND_SCRIPT = String.raw`(function(){if(window.__tolvarFind)return true;
var st={matches:[],index:-1,query:""};var NORMAL="#ffd54f",CURRENT="#ff9800";
function clear(){for(var i=0;i<st.matches.length;i++){var m=st.matches[i];var p=m.parentNode;if(!p||!document.contains(m))continue;p.replaceChild(document.createTextNode(m.textContent),m);p.normalize()}st.matches=[];st.index=-1}
function highlight(d){var n=st.matches.length;if(!n)return {count:0,index:0};
if(st.index>=0&&st.matches[st.index])st.matches[st.index].style.background=NORMAL;
st.index=((st.index+d)%n+n)%n;var cur=st.matches[st.index];cur.style.background=CURRENT;
try{cur.scrollIntoView({block:"center",behavior:"smooth"})}catch(e){}return {count:n,index:st.index+1}}
function search(q,cs){clear();st.query=q;if(!q)return {count:0,index:0};var re;
try{re=new RegExp(String(q).replace(/[-[\]{}()*+?.,\\^$|#\s]/g,"\\$&"),cs===true?"g":"gi")}catch(e){return {count:0,index:0}}
if(!document.body)return {count:0,index:0};
var w=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT),nodes=[],t;
while((t=w.nextNode())){var p=t.parentElement;if(!/\S/.test(t.data)||!p)continue;var tn=p.tagName;if(tn==="SCRIPT"||tn==="STYLE"||tn==="NOSCRIPT")continue;
var cs2=getComputedStyle(p);if(cs2.display==="none"||cs2.visibility==="hidden")continue;re.lastIndex=0;if(re.test(t.data))nodes.push(t)}
for(var i=0;i<nodes.length;i++){var node=nodes[i],text=node.data,frag=document.createDocumentFragment(),last=0,m;re.lastIndex=0;
while((m=re.exec(text))){if(m[0].length===0){re.lastIndex++;continue}
if(m.index>last)frag.appendChild(document.createTextNode(text.slice(last,m.index)));
var mark=document.createElement("tolvar-mark");mark.setAttribute("style","background:#ffd54f;color:#1a1614;border-radius:2px;");mark.textContent=m[0];frag.appendChild(mark);st.matches.push(mark);last=m.index+m[0].length}
if(last<text.length)frag.appendChild(document.createTextNode(text.slice(last)));node.parentNode.replaceChild(frag,node)}
return highlight(1)}
st.search=search;st.next=function(){return highlight(1)};st.prev=function(){return highlight(-1)};st.clear=clear;window.__tolvarFind=st;
return true})()`;

export const SELECTION_SCRIPT = `(function(){try{return window.getSelection?String(window.getSelection()).trim().slice(0,4000):""}catch(e){return ""}})()`;

export const PIP_SCRIPT = `(async function(){try{if(document.pictureInPictureElement){await document.exitPictureInPicture();return "exited"}
var v=[].slice.call(document.querySelectorAll("video")).filter(function(x){return x.readyState>0});if(!v.length)return "novideo";
v.sort(function(a,b){return b.clientWidth*b.clientHeight-a.clientWidth*a.clientHeight});
var c=v.find(function(x){return !x.paused})||v[0];await c.requestPictureInPicture();return "entered"}catch(e){return "error:"+(e&&e.message)}})()`;

export interface Article {
  title: string;
  byline: string;
  html: string;
  wordCount: number;
  ok: boolean;
}

export interface FindResult {
  count: number;
  index: number;
}

export const EMPTY_ARTICLE: Article = { title: "", byline: "", html: "", wordCount: 0, ok: false };

const NO_MATCH = "{count:0,index:0}";

export function findSearchScript(query: string, caseSensitive: boolean): string {
  const q = JSON.stringify(query);
  return `(window.__tolvarFind&&window.__tolvarFind.search(${q},${caseSensitive ? "true" : "false"}))||${NO_MATCH}`;
}

const findResult = (value: unknown): FindResult => {
  const r = value as Partial<FindResult> | null;
  return { count: Number(r?.count) || 0, index: Number(r?.index) || 0 };
};

export function parseArticle(text: unknown): Article {
  if (typeof text !== "string") return { ...EMPTY_ARTICLE };
  try {
    const a = JSON.parse(text);
    if (!a || typeof a !== "object") return { ...EMPTY_ARTICLE };
    const wordCount = Number(a.wordCount) || 0;
    return {
      title: String(a.title ?? ""),
      byline: String(a.byline ?? ""),
      html: String(a.html ?? ""),
      wordCount,
      ok: a.ok === true,
    };
  } catch {
    return { ...EMPTY_ARTICLE };
  }
}

export async function extractPageText(tabId: string): Promise<string> {
  try {
    const text = await tabCommands.evalInTabWithResult(tabId, PAGE_TEXT_SCRIPT);
    return typeof text === "string" ? text : "";
  } catch {
    return "";
  }
}

export async function extractReader(tabId: string): Promise<Article> {
  return parseArticle(await tabCommands.evalInTabWithResult(tabId, READER_SCRIPT));
}

export const findApi = {
  install: (tabId: string) => tabCommands.evalInTab(tabId, FIND_SCRIPT),
  search: async (tabId: string, query: string, caseSensitive: boolean) =>
    findResult(await tabCommands.evalInTabWithResult(tabId, findSearchScript(query, caseSensitive))),
  next: async (tabId: string) =>
    findResult(await tabCommands.evalInTabWithResult(tabId, `window.__tolvarFind ? window.__tolvarFind.next() : ${NO_MATCH}`)),
  prev: async (tabId: string) =>
    findResult(await tabCommands.evalInTabWithResult(tabId, `window.__tolvarFind ? window.__tolvarFind.prev() : ${NO_MATCH}`)),
  clear: (tabId: string) => tabCommands.evalInTab(tabId, "window.__tolvarFind && window.__tolvarFind.clear()"),
};

export async function getSelection(tabId: string): Promise<string> {
  try {
    const text = await tabCommands.evalInTabWithResult(tabId, SELECTION_SCRIPT);
    return typeof text === "string" ? text : "";
  } catch {
    return "";
  }
}

export async function togglePip(tabId: string): Promise<string> {
  try {
    const status = await tabCommands.evalInTabWithResult(tabId, PIP_SCRIPT);
    return typeof status === "string" ? status : "error";
  } catch {
    return "error";
  }
}
