const BANNER = [
  '██╗   ██╗███████╗██╗  ████████╗██████╗  █████╗ ',
  '██║   ██║██╔════╝██║  ╚══██╔══╝██╔══██╗██╔══██╗',
  '██║   ██║█████╗  ██║     ██║   ██████╔╝███████║',
  '╚██╗ ██╔╝██╔══╝  ██║     ██║   ██╔══██╗██╔══██║',
  ' ╚████╔╝ ███████╗███████╗██║   ██║  ██║██║  ██║',
  '  ╚═══╝  ╚══════╝╚══════╝╚═╝   ╚═╝  ╚═╝╚═╝  ╚═╝',
].join('\n')

export const BANNER_STYLE = 'color: #409EFF; font-weight: bold; text-shadow: 2px 2px 0 #67C23A;'
export const TITLE_LINE = '泰思沃监控系统'
export const TITLE_STYLE = 'color: #E6A23C; font-size: 16px; font-weight: bold;'

export function printBanner(): void {
  console.log(`%c${BANNER}`, BANNER_STYLE)
  console.log(`%c${TITLE_LINE}`, TITLE_STYLE)
}
