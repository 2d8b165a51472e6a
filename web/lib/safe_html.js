// The two HTML texts of the copier's own (the liability exclusion and live items of kind "page") rebuilt with DOM
// calls: parsed in an inert document, then only the plain tags below are made again, without any attribute. Other
// elements give up their tag and keep their text; those whose content is not text for a reader (script, style,
// ...) are dropped whole. Nothing is ever assigned as HTML to the live page.
const KEEP = new Set(['P', 'UL', 'LI', 'B', 'CODE', 'H2', 'H3']);
const DROP = new Set(['SCRIPT', 'STYLE', 'TEMPLATE', 'IFRAME', 'OBJECT', 'EMBED', 'NOSCRIPT', 'SVG', 'MATH', 'HEAD', 'TITLE', 'TEXTAREA', 'SELECT']);

function copy(from, to) {
  for (const node of Array.from(from.childNodes)) {
    if (node.nodeType === Node.TEXT_NODE) {
      to.appendChild(document.createTextNode(node.nodeValue));
    } else if (node.nodeType === Node.ELEMENT_NODE) {
      const tag = node.tagName.toUpperCase();
      if (DROP.has(tag)) continue;
      if (KEEP.has(tag)) copy(node, to.appendChild(document.createElement(tag.toLowerCase())));
      else copy(node, to);
    }
  }
}

// A fragment of the page's own document holding the allowed rebuild of `html`.
export function rebuild(html) {
  const inert = new DOMParser().parseFromString(String(html ?? ''), 'text/html');
  const out = document.createDocumentFragment();
  copy(inert.body, out);
  return out;
}
