// The screens of the application, one line each: { id, menu, group, load }. `menu` and `group` are English texts
// (translated through the catalogue); `operator: true` hides a screen from viewers. The first screen is the start.
// A control that changes anything carries the attribute data-write: a viewer never gets one (the viewer test looks
// for them on every screen).
export default [
  { id: 'overview', menu: 'Overview', group: 'Copier', load: () => import('./screens/overview.js') },
  { id: 'setup_matrix', menu: 'Routing matrix', group: 'Setup', load: () => import('./screens/setup_matrix.js') },
  { id: 'routing', menu: 'Routing', group: 'Copier', load: () => import('./screens/routing.js') },
  { id: 'mapping', menu: 'Symbol mapping', group: 'Copier', load: () => import('./screens/mapping.js') },
  { id: 'log', menu: 'Live log', group: 'Copier', load: () => import('./screens/log.js') },
  { id: 'sources', menu: 'Sources', group: 'Lists', load: () => import('./screens/sources.js') },
  { id: 'targets', menu: 'Targets', group: 'Lists', load: () => import('./screens/targets.js') },
  { id: 'orders', menu: 'Orders', group: 'Lists', load: () => import('./screens/orders.js') },
  { id: 'journal', menu: 'Order journal', group: 'Lists', load: () => import('./screens/journal.js') },
  { id: 'errors', menu: 'Errors', group: 'Lists', load: () => import('./screens/errors.js') },
  { id: 'trading_pending', menu: 'Pending orders', group: 'Trading', load: () => import('./screens/trading_pending.js') },
  { id: 'trading_positions', menu: 'Positions', group: 'Trading', load: () => import('./screens/trading_positions.js') },
  { id: 'trading_executions', menu: 'Executions', group: 'Trading', load: () => import('./screens/trading_executions.js') },
  { id: 'trading_account', menu: 'Account', group: 'Trading', load: () => import('./screens/trading_account.js') },
  { id: 'trading_acct_info', menu: 'Account information', group: 'Trading', load: () => import('./screens/trading_acct_info.js') },
  { id: 'diag_logs', menu: 'Log files', group: 'Diagnosis', load: () => import('./screens/diag_logs.js') },
  { id: 'diag_records', menu: 'Not copied and refused', group: 'Diagnosis', load: () => import('./screens/diag_records.js') },
  { id: 'diag_journal', menu: 'Message journal', group: 'Diagnosis', load: () => import('./screens/diag_journal.js') },
  { id: 'diag_extract', menu: 'Support extract', group: 'Diagnosis', operator: true, load: () => import('./screens/diag_extract.js') },
  { id: 'reports', menu: 'Reports', group: 'Lists', load: () => import('./screens/reports.js') },
  { id: 'info', menu: 'Information', group: 'Help', load: () => import('./screens/info.js') },
  { id: 'about', menu: 'About', group: 'Help', load: () => import('./screens/about.js') },
  { id: 'my_password', menu: 'My password', group: 'Users', load: () => import('./screens/my_password.js') },
  { id: 'users', menu: 'Users', group: 'Users', operator: true, load: () => import('./screens/users.js') },
  { id: 'audit', menu: 'Audit log', group: 'Users', operator: true, load: () => import('./screens/audit.js') },
];
