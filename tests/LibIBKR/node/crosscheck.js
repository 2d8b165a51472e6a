// Drives the simulated TWS with an independent TWS client (@stoqey/ib): the whole bring-up, a market order
// filled, a limit order modified and cancelled, contract details, P&L, and a reconnect after the simulator drops.
// Usage: node crosscheck.js <port>. Prints "DROP_NOW" when it wants the simulator to drop the connection and
// "CROSSCHECK OK" at the end; exits non-zero on the first failure or on any decoding complaint of the client.
"use strict";
const { IBApi, EventName } = require("@stoqey/ib");

const port = Number(process.argv[2]);
const ref = '{"v":1,"u":4294967297,"s":"7","t":12,"c":{"k":"Grüße"}}';
const account = "DU1234567";
let ib;
const waiters = [];
const log = [];

function fail(text) {
  console.log("CROSSCHECK FAILED: " + text);
  console.log(log.slice(-30).join("\n"));
  process.exit(1);
}

function record(name, ...args) {
  log.push(name + " " + JSON.stringify(args));
  for (const w of waiters.slice()) {
    if (w.name === name && w.pred(...args)) {
      waiters.splice(waiters.indexOf(w), 1);
      clearTimeout(w.timer);
      w.resolve(args);
    }
  }
}

function waitFor(name, pred = () => true, ms = 10000) {
  return new Promise((resolve) => {
    const w = { name, pred, resolve };
    w.timer = setTimeout(() => fail("timed out waiting for " + name), ms);
    waiters.push(w);
  });
}

function expect(cond, text) {
  if (!cond) fail(text);
}

const expectedCodes = new Set([202, 321]);

function attach(api) {
  const events = [
    EventName.nextValidId, EventName.managedAccounts, EventName.openOrder, EventName.openOrderEnd,
    EventName.orderStatus, EventName.execDetails, EventName.execDetailsEnd, EventName.accountSummary,
    EventName.accountSummaryEnd, EventName.positionMulti, EventName.positionMultiEnd,
    EventName.accountUpdateMulti, EventName.accountUpdateMultiEnd, EventName.contractDetails,
    EventName.contractDetailsEnd, EventName.pnlSingle, EventName.receiveFA, EventName.disconnected,
    EventName.connected,
  ];
  for (const e of events) api.on(e, (...args) => record(e, ...args));
  api.on(EventName.error, (err, code, reqId) => {
    record("error", code, reqId, err && err.message);
    if (!expectedCodes.has(code)) fail("unexpected error " + code + " (" + reqId + "): " + (err && err.message));
  });
  api.on(EventName.info, (message, code) => {
    record("info", code, message);
    if (!expectedCodes.has(code)) fail("unexpected message " + code + ": " + message);
  });
}

function connect(clientId) {
  ib = new IBApi({ host: "127.0.0.1", port, clientId });
  attach(ib);
  const next = waitFor(EventName.nextValidId);
  const accounts = waitFor(EventName.managedAccounts);
  ib.connect(clientId);
  return Promise.all([next, accounts]);
}

async function main() {
  let [[nextId], [accounts]] = await connect(100);
  expect(accounts === account, "managed accounts " + accounts);
  expect(ib.serverVersion === 193, "server version " + ib.serverVersion);

  // Snapshot and FA question on the order connection.
  let p = waitFor(EventName.openOrderEnd);
  ib.reqOpenOrders();
  await p;
  p = waitFor(EventName.execDetailsEnd, (reqId) => reqId === 9003);
  ib.reqExecutions(9003, { clientId: 100 });
  await p;
  p = waitFor("info", (code) => code === 321);
  ib.requestFA(1);
  await p;

  // Subscriptions.
  p = waitFor(EventName.accountSummaryEnd, (reqId) => reqId === 9001);
  const nlv = waitFor(EventName.accountSummary, (reqId, acct, tag) => tag === "NetLiquidation");
  ib.reqAccountSummary(9001, "All",
      "NetLiquidation,MaintMarginReq,EquityWithLoanValue,TotalCashValue,AvailableFunds,$LEDGER:ALL");
  const [, nlvAcct, , nlvValue, nlvCur] = await nlv;
  expect(nlvAcct === account && nlvValue === "100000.00" && nlvCur === "USD", "account summary value");
  await p;
  p = waitFor(EventName.positionMultiEnd, (reqId) => reqId === 9002);
  ib.reqPositionsMulti(9002, account, "");
  await p;
  p = waitFor(EventName.accountUpdateMultiEnd, (reqId) => Number(reqId) === 9100);
  ib.reqAccountUpdatesMulti(9100, account, "", true);
  await p;

  // A market order, filled at once, its reference coming back unchanged.
  const mktId = nextId++;
  const aapl = { symbol: "AAPL", secType: "STK", exchange: "SMART", currency: "USD" };
  const exec = waitFor(EventName.execDetails, (reqId, c, e) => e.orderId === mktId);
  const filled = waitFor(EventName.orderStatus, (id, status) => id === mktId && status === "Filled");
  const pos = waitFor(EventName.positionMulti, (reqId, acct, model, c, qty) => c.symbol === "AAPL" && qty === 100);
  ib.placeOrder(mktId, aapl, { action: "BUY", totalQuantity: 100, orderType: "MKT", tif: "DAY", transmit: true,
                               account, orderRef: ref });
  const [, execContract, execution] = await exec;
  expect(execution.orderRef === ref, "execution order ref " + execution.orderRef);
  expect(execution.shares === 100 && execution.price === 190.25 && execution.side === "BOT", "execution fields");
  expect(execContract.conId === 265598, "execution contract id");
  const [, , fq, rem, avg] = await filled;
  expect(fq === 100 && rem === 0 && avg === 190.25, "filled status fields");
  await pos;

  // A limit order, modified, then cancelled.
  const lmtId = nextId++;
  const msft = { symbol: "MSFT", secType: "STK", exchange: "SMART", currency: "USD" };
  const lmt = { action: "SELL", totalQuantity: 5, orderType: "LMT", lmtPrice: 420.5, tif: "DAY", transmit: true };
  let oo = waitFor(EventName.openOrder, (id, c, o, s) => id === lmtId && s.status === "Submitted");
  ib.placeOrder(lmtId, msft, lmt);
  let [, , placed] = await oo;
  expect(placed.lmtPrice === 420.5 && placed.totalQuantity === 5, "placed limit order fields");
  oo = waitFor(EventName.openOrder, (id, c, o) => id === lmtId && o.lmtPrice === 421.25);
  ib.placeOrder(lmtId, msft, { ...lmt, lmtPrice: 421.25, totalQuantity: 7 });
  [, , placed] = await oo;
  expect(placed.totalQuantity === 7, "modified quantity");
  p = waitFor(EventName.orderStatus, (id, status) => id === lmtId && status === "Cancelled");
  ib.cancelOrder(lmtId);
  await p;

  // Contract details and P&L.
  p = waitFor(EventName.contractDetailsEnd, (reqId) => reqId === 1000000);
  const cd = waitFor(EventName.contractDetails, (reqId) => reqId === 1000000);
  ib.reqContractDetails(1000000, { symbol: "ES", secType: "FUT" });
  const [, details] = await cd;
  expect(details.contract.conId === 495512563 && details.longName === "E-mini S&P 500", "contract details");
  expect(details.contract.lastTradeDateOrContractMonth === "20270319", "contract month");
  await p;
  p = waitFor(EventName.pnlSingle, (reqId) => reqId === 90000);
  ib.reqPnLSingle(90000, account, "", 265598);
  const [, pnlPos, , , , pnlValue] = await p;
  expect(pnlPos === 100 && pnlValue === 19025, "pnl single " + pnlPos + " " + pnlValue);

  // A working order, then the simulator drops us; after reconnecting, the snapshot shows it again.
  const keepId = nextId++;
  oo = waitFor(EventName.openOrder, (id, c, o, s) => id === keepId && s.status === "Submitted");
  ib.placeOrder(keepId, aapl, { action: "BUY", totalQuantity: 1, orderType: "LMT", lmtPrice: 100, tif: "GTC",
                                transmit: true, orderRef: ref });
  await oo;
  const dropped = waitFor(EventName.disconnected);
  console.log("DROP_NOW");
  await dropped;
  ib.removeAllListeners();

  [[nextId]] = await connect(100);
  expect(nextId === keepId + 1, "next valid id after reconnect " + nextId);
  const again = waitFor(EventName.openOrder, (id, c, o) => id === keepId && o.orderRef === ref);
  p = waitFor(EventName.openOrderEnd);
  ib.reqOpenOrders();
  await again;
  await p;
  ib.disconnect();
  console.log("CROSSCHECK OK");
  process.exit(0);
}

setTimeout(() => fail("whole scenario took too long"), 60000);
main().catch((e) => fail(String(e && e.stack || e)));
