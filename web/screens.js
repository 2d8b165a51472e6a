// The screens of the application, one line each: { id, menu, group, load }. `menu` and `group` are English texts
// (translated through the catalogue); `operator: true` hides a screen from viewers. The first screen is the start.
// A control that changes anything carries the attribute data-write: a viewer never gets one (the viewer test looks
// for them on every screen).
export default [
  { id: 'overview', menu: 'Overview', group: 'Copier', load: () => import('./screens/overview.js') },
  { id: 'routing', menu: 'Routing', group: 'Copier', load: () => import('./screens/routing.js') },
  { id: 'log', menu: 'Live log', group: 'Copier', load: () => import('./screens/log.js') },
  { id: 'sources', menu: 'Sources', group: 'Lists', load: () => import('./screens/sources.js') },
  { id: 'targets', menu: 'Targets', group: 'Lists', load: () => import('./screens/targets.js') },
  { id: 'orders', menu: 'Orders', group: 'Lists', load: () => import('./screens/orders.js') },
  { id: 'journal', menu: 'Order journal', group: 'Lists', load: () => import('./screens/journal.js') },
  { id: 'errors', menu: 'Errors', group: 'Lists', load: () => import('./screens/errors.js') },
  { id: 'clients', menu: 'Client Mode', group: 'Copier', load: () => import('./screens/clients.js') },
  { id: 'settings', menu: 'Settings', group: 'Settings', load: () => import('./screens/settings.js') },
  { id: 'control', menu: 'Control', group: 'Settings', load: () => import('./screens/control.js') },
  { id: 'components', menu: 'Components', group: 'Settings', load: () => import('./screens/components.js') },
  { id: 'info', menu: 'Information', group: 'Help', load: () => import('./screens/info.js') },
  { id: 'about', menu: 'About', group: 'Help', load: () => import('./screens/about.js') },
  { id: 'my_password', menu: 'My password', group: 'Users', load: () => import('./screens/my_password.js') },
  { id: 'users', menu: 'Users', group: 'Users', operator: true, load: () => import('./screens/users.js') },
  { id: 'audit', menu: 'Audit log', group: 'Users', operator: true, load: () => import('./screens/audit.js') },
];
