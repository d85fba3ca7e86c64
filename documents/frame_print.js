// A frame's print() prints that frame. The engine prints the main frame whichever frame asked,
// so in a frame print() hands the frame's document to the client instead: one console line,
// PREFIX followed by {title, base, html} (the document as it stands, with what was typed into
// it and what was drawn) or {title, base, data} (the bytes at a frame's address, base64).
// It is taken at the call: print libraries remove their frame as soon as print() returns.
//
// A frame asks to print with print() or with its document's execCommand('print'). Every frame
// gets this at its creation; a frame that its parent fills and prints within one task has none
// yet, so a parent hooks each frame it reaches through contentWindow or contentDocument, and
// each frame it puts into its document (reached then through window.frames or by its name). A frame the page can no longer reach although its address is the site's own
// (a PDF, which the engine shows as a placeholder of another origin) is given to the page as a
// stand-in whose print() hands over the bytes at that address.
(function () {
    'use strict';
    var PREFIX = '%PREFIX%';
    var HOOKED = Symbol.for('quorvel.frame-print');
    // The page may replace these later; the hand-over must not depend on it.
    var debug = console.debug.bind(console);
    var stringify = JSON.stringify;
    var Request = XMLHttpRequest;
    var standIns = new WeakMap();

    hook(window);

    function hook(w) {
        if (Object.prototype.hasOwnProperty.call(w, HOOKED))
            return;
        Object.defineProperty(w, HOOKED, { value: true });
        if (w !== w.top) {
            Object.defineProperty(w, 'print', {
                value: function print() { handOver(w); }, writable: true, configurable: true, enumerable: true });
            var execCommand = w.Document.prototype.execCommand;
            Object.defineProperty(w.Document.prototype, 'execCommand', { writable: true, configurable: true, enumerable: true,
                value: function execCommand(command) {
                    if (String(command).toLowerCase() === 'print' && this === w.document) {
                        handOver(w);
                        return true;
                    }
                    return execCommand.apply(this, arguments);
                } });
        }
        hookInsertions(w);
        [w.HTMLIFrameElement, w.HTMLFrameElement].forEach(function (type) {
            var proto = type && type.prototype;
            var win = proto && Object.getOwnPropertyDescriptor(proto, 'contentWindow');
            var doc = proto && Object.getOwnPropertyDescriptor(proto, 'contentDocument');
            if (!win || !doc)
                return;
            Object.defineProperty(proto, 'contentWindow', { configurable: true, enumerable: true, get: function () {
                var child = win.get.call(this);
                return child ? reach(this, child) : child;
            } });
            Object.defineProperty(proto, 'contentDocument', { configurable: true, enumerable: true, get: function () {
                var d = doc.get.call(this);
                if (d && d.defaultView)
                    hook(d.defaultView);
                return d;
            } });
        });
    }

    // A frame put into the document has its window at once: hooked then, whichever way the
    // page reaches it afterwards. (A fragment is empty once inserted: its new parent is looked in.)
    function hookInsertions(w) {
        if (!w.HTMLIFrameElement)
            return;
        var hookFrames = function (node) {
            if (!node || node.nodeType !== 1)
                return;
            var frames = node.localName === 'iframe' || node.localName === 'frame' ? [node] : node.querySelectorAll('iframe, frame');
            for (var i = 0; i < frames.length; ++i)
                reachFrame(frames[i]);
        };
        var inserted = function (parent, node) {
            hookFrames(node && node.nodeType === 11 ? parent : node);
        };
        var node = w.Node.prototype, element = w.Element.prototype;
        ['appendChild', 'insertBefore', 'replaceChild'].forEach(function (name) {
            var original = node[name];
            Object.defineProperty(node, name, { writable: true, configurable: true, enumerable: true, value: function (child) {
                var result = original.apply(this, arguments);
                inserted(this, child);
                return result;
            } });
        });
        ['append', 'prepend', 'before', 'after', 'replaceWith'].forEach(function (name) {
            var original = element[name];
            Object.defineProperty(element, name, { writable: true, configurable: true, enumerable: true, value: function () {
                var result = original.apply(this, arguments);
                for (var i = 0; i < arguments.length; ++i)
                    inserted(this.parentNode || this, arguments[i]);
                return result;
            } });
        });
        var inner = Object.getOwnPropertyDescriptor(element, 'innerHTML');
        Object.defineProperty(element, 'innerHTML', { configurable: true, enumerable: true, get: inner.get, set: function (html) {
            inner.set.call(this, html);
            hookFrames(this);
        } });
        var adjacent = element.insertAdjacentHTML;
        Object.defineProperty(element, 'insertAdjacentHTML', { writable: true, configurable: true, enumerable: true, value: function () {
            var result = adjacent.apply(this, arguments);
            hookFrames(this.parentNode || this);
            return result;
        } });
    }

    // Hooks the frame's window, through the getter that does.
    function reachFrame(frame) {
        return frame.contentWindow;
    }

    function reachable(w) {
        try {
            return !!w.document;
        } catch (e) {
            return false;
        }
    }

    function reach(frame, child) {
        if (reachable(child)) {
            hook(child);
            return child;
        }
        var address = frame.src;
        if (!address || !ofSite(address, frame.ownerDocument.defaultView))
            return child;
        var known = standIns.get(frame);
        if (known && known.child === child && known.address === address)
            return known.standIn;
        var print = function print() { handOverAddress(address, frame.ownerDocument); };
        var standIn = new Proxy({}, {
            get: function (target, key) {
                if (key === 'print')
                    return print;
                var value = child[key];
                return typeof value === 'function' ? value.bind(child) : value;
            },
            set: function (target, key, value) {
                child[key] = value;
                return true;
            }
        });
        standIns.set(frame, { child: child, address: address, standIn: standIn });
        return standIn;
    }

    function ofSite(address, w) {
        try {
            var url = new URL(address);
            return url.protocol === 'data:' || url.origin === w.origin;
        } catch (e) {
            return false;
        }
    }

    function handOver(w) {
        var doc = w.document;
        debug(PREFIX + stringify({ title: doc.title, base: doc.baseURI, html: serialise(doc) }));
    }

    function handOverAddress(address, doc) {
        var message = { title: doc.title, base: address };
        try {
            var request = new Request();
            request.open('GET', address, false);
            request.overrideMimeType('text/plain; charset=x-user-defined');
            request.send();
            var text = request.responseText, chunks = [];
            for (var at = 0; at < text.length; at += 0x8000) {
                var part = text.substr(at, 0x8000), bytes = new Array(part.length);
                for (var i = 0; i < part.length; ++i)
                    bytes[i] = part.charCodeAt(i) & 0xff;
                chunks.push(String.fromCharCode.apply(null, bytes));
            }
            message.data = btoa(chunks.join(''));
        } catch (e) {
            message.error = String(e);
        }
        debug(PREFIX + stringify(message));
    }

    // The document as it would print: what the user typed and picked, canvas pictures, the
    // rules scripts added to style sheets; no script and no <noscript> (the copy is printed
    // with scripts off); a <base> so that its addresses lead where they led.
    function serialise(doc) {
        var original = doc.documentElement;
        var copy = original.cloneNode(true);
        var from = original.querySelectorAll('input, textarea, select, canvas, style');
        var to = copy.querySelectorAll('input, textarea, select, canvas, style');
        for (var i = 0; i < from.length && i < to.length; ++i)
            keepState(from[i], to[i], doc);
        copy.querySelectorAll('script, noscript').forEach(function (element) { element.remove(); });
        var head = copy.querySelector('head');
        if (!head) {
            head = doc.createElement('head');
            copy.insertBefore(head, copy.firstChild);
        }
        var added = doc.adoptedStyleSheets || [];
        for (var s = 0; s < added.length; ++s) {
            var style = doc.createElement('style');
            style.textContent = rules(added[s]);
            head.appendChild(style);
        }
        if (!copy.querySelector('base[href]')) {
            var base = doc.createElement('base');
            base.setAttribute('href', doc.baseURI);
            head.insertBefore(base, head.firstChild);
        }
        return (doc.doctype ? '<!DOCTYPE ' + doc.doctype.name + '>' : '') + copy.outerHTML;
    }

    function keepState(from, to, doc) {
        switch (from.localName) {
        case 'input':
            if (from.type === 'checkbox' || from.type === 'radio')
                from.checked ? to.setAttribute('checked', '') : to.removeAttribute('checked');
            else if (from.type !== 'password' && from.type !== 'file')
                to.setAttribute('value', from.value);
            break;
        case 'textarea':
            to.textContent = from.value;
            break;
        case 'select':
            for (var i = 0; i < from.options.length && i < to.options.length; ++i)
                from.options[i].selected ? to.options[i].setAttribute('selected', '') : to.options[i].removeAttribute('selected');
            break;
        case 'canvas':
            try {
                var picture = doc.createElement('img');
                for (var a = 0; a < from.attributes.length; ++a)
                    picture.setAttribute(from.attributes[a].name, from.attributes[a].value);
                picture.setAttribute('src', from.toDataURL());
                to.replaceWith(picture);
            } catch (e) {
                // a canvas with another site's pictures cannot be read: it prints empty
            }
            break;
        case 'style':
            if (from.sheet)
                to.textContent = rules(from.sheet);
            break;
        }
    }

    function rules(sheet) {
        try {
            return Array.prototype.map.call(sheet.cssRules, function (rule) { return rule.cssText; }).join('\n');
        } catch (e) {
            return '';
        }
    }
})();
