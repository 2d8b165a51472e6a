// The screens of the application, one line each: { id, menu, group, load }. `menu` and `group` are English texts
// (translated through the catalogue); `operator: true` hides a screen from viewers. The first screen is the start.
// A control that changes anything carries the attribute data-write: a viewer never gets one (the viewer test looks
// for them on every screen).
import { mark } from './lib/i18n.js';

export default [
  { id: 'overview', menu: mark('Overview'), group: mark('Copier'), load: () => import('./screens/overview.js') },
  { id: 'setup_matrix', menu: mark('Routing matrix'), group: mark('Setup'), load: () => import('./screens/setup_matrix.js') },
  { id: 'routing', menu: mark('Routing'), group: mark('Copier'), load: () => import('./screens/routing.js') },
  { id: 'mapping', menu: mark('Symbol mapping'), group: mark('Copier'), load: () => import('./screens/mapping.js') },
  { id: 'log', menu: mark('Live log'), group: mark('Copier'), load: () => import('./screens/log.js') },
  { id: 'sources', menu: mark('Sources'), group: mark('Lists'), load: () => import('./screens/sources.js') },
  { id: 'targets', menu: mark('Targets'), group: mark('Lists'), load: () => import('./screens/targets.js') },
  { id: 'orders', menu: mark('Orders'), group: mark('Lists'), load: () => import('./screens/orders.js') },
  { id: 'journal', menu: mark('Order journal'), group: mark('Lists'), load: () => import('./screens/journal.js') },
  { id: 'errors', menu: mark('Errors'), group: mark('Lists'), load: () => import('./screens/errors.js') },
  { id: 'trading_pending', menu: mark('Pending orders'), group: mark('Trading'), load: () => import('./screens/trading_pending.js') },
  { id: 'trading_positions', menu: mark('Positions'), group: mark('Trading'), load: () => import('./screens/trading_positions.js') },
  { id: 'trading_executions', menu: mark('Executions'), group: mark('Trading'), load: () => import('./screens/trading_executions.js') },
  { id: 'trading_account', menu: mark('Account'), group: mark('Trading'), load: () => import('./screens/trading_account.js') },
  { id: 'trading_acct_info', menu: mark('Account information'), group: mark('Trading'), load: () => import('./screens/trading_acct_info.js') },
  { id: 'diag_logs', menu: mark('Log files'), group: mark('Diagnosis'), load: () => import('./screens/diag_logs.js') },
  { id: 'diag_records', menu: mark('Not copied and refused'), group: mark('Diagnosis'), load: () => import('./screens/diag_records.js') },
  { id: 'diag_journal', menu: mark('Message journal'), group: mark('Diagnosis'), load: () => import('./screens/diag_journal.js') },
  { id: 'diag_extract', menu: mark('Support extract'), group: mark('Diagnosis'), operator: true, load: () => import('./screens/diag_extract.js') },
  { id: 'reports', menu: mark('Reports'), group: mark('Lists'), load: () => import('./screens/reports.js') },
  { id: 'clients', menu: mark('Client Mode'), group: mark('Copier'), load: () => import('./screens/clients.js') },
  { id: 'settings', menu: mark('Settings'), group: mark('Settings'), load: () => import('./screens/settings.js') },
  { id: 'control', menu: mark('Control'), group: mark('Settings'), load: () => import('./screens/control.js') },
  { id: 'components', menu: mark('Components'), group: mark('Settings'), load: () => import('./screens/components.js') },
  { id: 'info', menu: mark('Information'), group: mark('Help'), load: () => import('./screens/info.js') },
  { id: 'about', menu: mark('About'), group: mark('Help'), load: () => import('./screens/about.js') },
  { id: 'my_password', menu: mark('My password'), group: mark('Users'), load: () => import('./screens/my_password.js') },
  { id: 'users', menu: mark('Users'), group: mark('Users'), operator: true, load: () => import('./screens/users.js') },
  { id: 'audit', menu: mark('Audit log'), group: mark('Users'), operator: true, load: () => import('./screens/audit.js') },
];
