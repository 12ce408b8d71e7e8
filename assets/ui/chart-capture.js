// Chart capture for the chat's chart blocks: each block's buttons pass the
// block's own element id, so a block exports its own chart, never the
// page's first one. Both answer through the host's script-result channel.
(function () {
  'use strict';

  function chartSvg(id) {
    var block = document.getElementById(id);
    if (!block) return null;
    var box = block.querySelector('.dangerous-svg-container');
    if (!box) return null;
    return box.querySelector('svg');
  }

  // The block's first <svg> as markup; else the last captured one; else ''.
  function captureSvg(id) {
    var svg = chartSvg(String(id));
    if (svg) return new XMLSerializer().serializeToString(svg);
    return typeof window.last_captured_svg === 'string' ? window.last_captured_svg : '';
  }

  // The block's chart drawn at twice its size on white, as a PNG data URL;
  // null when the block has no chart or the picture cannot be drawn.
  function capturePng(id) {
    var svg = chartSvg(String(id));
    if (!svg) return Promise.resolve(null);
    var markup = new XMLSerializer().serializeToString(svg);
    var box = svg.getBoundingClientRect();
    return new Promise(function (resolve) {
      var url = URL.createObjectURL(new Blob([markup], { type: 'image/svg+xml;charset=utf-8' }));
      var image = new Image();
      image.onload = function () {
        var w = image.naturalWidth || image.width || Math.round(box.width);
        var h = image.naturalHeight || image.height || Math.round(box.height);
        if (!w || !h) { URL.revokeObjectURL(url); resolve(null); return; }
        var canvas = document.createElement('canvas');
        canvas.width = w * 2;
        canvas.height = h * 2;
        var ctx = canvas.getContext('2d');
        ctx.fillStyle = '#ffffff';
        ctx.fillRect(0, 0, canvas.width, canvas.height);
        ctx.drawImage(image, 0, 0, canvas.width, canvas.height);
        URL.revokeObjectURL(url);
        try { resolve(canvas.toDataURL('image/png')); } catch (e) { resolve(null); }
      };
      image.onerror = function () { URL.revokeObjectURL(url); resolve(null); };
      image.src = url;
    });
  }

  Object.defineProperty(window, 'captureSvg', { value: captureSvg });
  Object.defineProperty(window, 'capturePng', { value: capturePng });
})();
