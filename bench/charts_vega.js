// Times Vega's headless SVG output (View.toSVG, no canvas) for the bar, pie
// and line charts that bench/charts.py asks the service for. Prints one JSON
// object: chart name -> median milliseconds per render.
//
//   node charts_vega.js <node_modules dir> <iterations>
'use strict';
const path = require('path');
const vega = require(path.join(process.argv[2], 'vega'));
const iterations = Number(process.argv[3] || 50);

function rng(seed) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 4294967296);
}

function barSpec() {
  const r = rng(1);
  const values = [];
  for (let row = 0; row < 12; ++row) {
    for (let col = 0; col < 6; ++col) {
      const v = 10 + 90 * r();
      values.push({row: 'r' + row, col: 'c' + col, v, lo: v - 5 * r(), hi: v + 5 * r()});
    }
  }
  return {
    width: 600, height: 400, padding: 5,
    data: [{name: 't', values}],
    scales: [
      {name: 'x', type: 'band', domain: {data: 't', field: 'col'}, range: 'width', padding: 0.2},
      {name: 'y', type: 'linear', domain: {data: 't', field: 'hi'}, range: 'height', nice: true, zero: true},
      {name: 'color', type: 'ordinal', domain: {data: 't', field: 'row'}, range: {scheme: 'category20'}},
    ],
    axes: [{orient: 'bottom', scale: 'x'}, {orient: 'left', scale: 'y'}],
    marks: [{
      type: 'group',
      from: {facet: {data: 't', name: 'facet', groupby: 'col'}},
      encode: {enter: {x: {scale: 'x', field: 'col'}}},
      signals: [{name: 'width', update: 'bandwidth("x")'}],
      scales: [{name: 'pos', type: 'band', range: 'width', domain: {data: 'facet', field: 'row'}}],
      marks: [
        {type: 'rect', from: {data: 'facet'}, encode: {enter: {
          x: {scale: 'pos', field: 'row'}, width: {scale: 'pos', band: 1},
          y: {scale: 'y', field: 'v'}, y2: {scale: 'y', value: 0}, fill: {scale: 'color', field: 'row'}}}},
        {type: 'rule', from: {data: 'facet'}, encode: {enter: {
          x: {scale: 'pos', field: 'row', band: 0.5}, y: {scale: 'y', field: 'lo'},
          y2: {scale: 'y', field: 'hi'}, stroke: {value: 'black'}}}},
      ],
    }],
  };
}

function pieSpec() {
  const values = [];
  for (let i = 0; i < 12; ++i) values.push({k: 's' + i, v: i + 1});
  return {
    width: 400, height: 400,
    data: [{name: 't', values, transform: [{type: 'pie', field: 'v'}]}],
    scales: [{name: 'color', type: 'ordinal', domain: {data: 't', field: 'k'}, range: {scheme: 'category20'}}],
    marks: [{type: 'arc', from: {data: 't'}, encode: {enter: {
      fill: {scale: 'color', field: 'k'}, x: {signal: 'width / 2'}, y: {signal: 'height / 2'},
      startAngle: {field: 'startAngle'}, endAngle: {field: 'endAngle'}, outerRadius: {value: 200},
      stroke: {value: 'white'}}}}],
  };
}

function lineSpec() {
  const r = rng(2);
  const values = [];
  for (let s = 0; s < 5; ++s) {
    let y = 0;
    for (let i = 0; i < 1000; ++i) values.push({s: 's' + s, x: i, y: (y += r() - 0.5)});
  }
  return {
    width: 600, height: 400, padding: 5,
    data: [{name: 't', values}],
    scales: [
      {name: 'x', type: 'linear', domain: {data: 't', field: 'x'}, range: 'width'},
      {name: 'y', type: 'linear', domain: {data: 't', field: 'y'}, range: 'height', nice: true},
      {name: 'color', type: 'ordinal', domain: {data: 't', field: 's'}, range: {scheme: 'category10'}},
    ],
    axes: [{orient: 'bottom', scale: 'x'}, {orient: 'left', scale: 'y'}],
    marks: [{
      type: 'group', from: {facet: {name: 'series', data: 't', groupby: 's'}},
      marks: [{type: 'line', from: {data: 'series'}, encode: {enter: {
        x: {scale: 'x', field: 'x'}, y: {scale: 'y', field: 'y'},
        stroke: {scale: 'color', field: 's'}, strokeWidth: {value: 2}}}}],
    }],
  };
}

async function time(spec) {
  const runtime = vega.parse(spec);
  const once = async () => {
    const view = new vega.View(runtime, {renderer: 'none'});
    const svg = await view.toSVG();
    view.finalize();
    return svg.length;
  };
  for (let i = 0; i < 5; ++i) await once();
  const ms = [];
  for (let i = 0; i < iterations; ++i) {
    const t0 = process.hrtime.bigint();
    await once();
    ms.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  ms.sort((a, b) => a - b);
  return ms[Math.floor(ms.length / 2)];
}

(async () => {
  const out = {bar: await time(barSpec()), pie: await time(pieSpec()), series: await time(lineSpec())};
  process.stdout.write(JSON.stringify(out) + '\n');
})();
