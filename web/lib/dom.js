// The only way the application builds its pages: elements from tag names, text as text nodes, never markup.
// el(tag, props, ...children): props {class, text, attrs: {name: value}, on: {event: fn}}; a child is a node, a
// string or number (a text node), or an array of children; null, undefined and false are skipped.
const SVG_NS = 'http://www.w3.org/2000/svg';

function append(node, children) {
  for (const c of children) {
    if (c === null || c === undefined || c === false) continue;
    if (Array.isArray(c)) append(node, c);
    else if (c instanceof Node) node.appendChild(c);
    else node.appendChild(document.createTextNode(String(c)));
  }
}

function apply(node, props) {
  if (!props) return;
  if (props.class) node.setAttribute('class', Array.isArray(props.class) ? props.class.filter(Boolean).join(' ') : props.class);
  if (props.text !== undefined && props.text !== null) node.textContent = String(props.text);
  if (props.attrs)
    for (const [k, v] of Object.entries(props.attrs)) {
      if (v === null || v === undefined || v === false) continue;
      // Event-handler attributes would be inline script: the CSP refuses them, and so does this.
      if (/^on/i.test(k) || k.toLowerCase() === 'style') throw new Error('attribute not allowed: ' + k);
      node.setAttribute(k, v === true ? '' : String(v));
    }
  if (props.on) for (const [ev, fn] of Object.entries(props.on)) node.addEventListener(ev, fn);
}

export function el(tag, props, ...children) {
  const node = document.createElement(tag);
  apply(node, props);
  append(node, children);
  return node;
}

export function svg(tag, attrs, ...children) {
  const node = document.createElementNS(SVG_NS, tag);
  if (attrs)
    for (const [k, v] of Object.entries(attrs)) {
      if (v === null || v === undefined) continue;
      if (k === 'class') node.setAttribute('class', v);
      else if (k === 'text') node.textContent = String(v);
      else if (/^on/i.test(k) || k === 'style' || k === 'href') throw new Error('attribute not allowed: ' + k);
      else node.setAttribute(k, String(v));
    }
  append(node, children);
  return node;
}

export function clear(node) {
  while (node.firstChild) node.removeChild(node.firstChild);
  return node;
}

// A table from column heads and rows of cells (each cell a node or text).
export function table(heads, rows, props) {
  return el('table', props || { class: 'grid' },
    el('thead', null, el('tr', null, heads.map((h) => el('th', null, h)))),
    el('tbody', null, rows.map((r) => (r instanceof Node ? r : el('tr', null, r.map((c) => el('td', null, c)))))));
}
